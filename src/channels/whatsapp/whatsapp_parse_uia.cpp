#include "channels/whatsapp/whatsapp_parse_uia.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "base/unicode.hpp"
#include "channels/whatsapp/whatsapp_parse.hpp"

namespace talvex {

namespace {

enum class Visit { go_on, skip_below, stop };

// Descendants of `start` (not `start` itself) in pre-order, at most
// WHATSAPP_SEARCH_DEPTH levels below it. True when the visitor stopped.
template <class F>
bool visit_below(const UiaNode& node, std::size_t depth, F& visit) {
  for (const UiaNode& child : node.children) {
    const std::size_t d = depth + 1;
    const Visit v = visit(child, d);
    if (v == Visit::stop) return true;
    if (v == Visit::skip_below || d >= WHATSAPP_SEARCH_DEPTH) continue;
    if (visit_below(child, d, visit)) return true;
  }
  return false;
}

template <class F>
bool visit_descendants(const UiaNode& start, F&& visit) {
  return visit_below(start, 0, visit);
}

bool is_role(const UiaNode& node, std::string_view role) { return node.role == role; }

bool is_tick(const UiaNode& node) { return has_class_token(node, WHATSAPP_TICK_CLASS); }

bool has_tick_below(const UiaNode& row) {
  return visit_descendants(row, [](const UiaNode& n, std::size_t) {
    return is_tick(n) ? Visit::stop : Visit::go_on;
  });
}

bool any_child_has_image_outside_tick(const UiaNode& node) {
  for (const UiaNode& child : node.children) {
    if (has_image_outside_tick(child)) return true;
  }
  return false;
}

// Whether the code point at `i` is white space; `next` is where it ends.
bool is_white_space_at(std::string_view s, std::size_t i, std::size_t& next) {
  next = i;
  return unicode::is_white_space(unicode::next_code_point(s, next));
}

std::string trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    if (!is_white_space_at(s, i, next)) break;
    i = next;
  }
  return std::string(s.substr(i));
}

// The own row's text: "You: ok" reads as "ok".
std::string own_row_text(const std::string& content) {
  for (std::size_t i = 0; i < content.size();) {
    std::size_t next = i;
    if (is_white_space_at(content, i, next)) {
      if (i > 0 && content[i - 1] == ':') {
        return trim_text(std::string_view(content).substr(next));
      }
      return content;
    }
    i = next;
  }
  if (content.ends_with(':')) return std::string();
  return content;
}

std::string other_row_text(const std::string& content, const WhatsappAuthor& author) {
  const std::string& n = author.normalized;
  const std::string& r = author.raw;
  if (content.starts_with(n + ":")) return strip_author_colon_prefix(content, n);
  if (content.starts_with(r + ":")) return strip_author_colon_prefix(content, r);
  if (std::optional<std::string> rest = strip_name_prefix(content, "~ " + n)) {
    if (auto phone = split_leading_phone_number(*rest)) return trim_start(phone->second);
    return *rest;
  }
  for (const std::string* name : {&n, &r}) {
    std::optional<std::string> rest = strip_name_prefix(content, *name);
    if (!rest) continue;
    if (rest->empty()) return std::string();
    if (auto phone = split_leading_phone_number(*rest)) return trim_start(phone->second);
    return content;
  }
  return content;
}

}  // namespace

bool has_class_token(const UiaNode& node, std::string_view token) {
  return has_class_token(node.class_name, token);
}

std::optional<std::string> find_timed_label_node(const UiaNode& row) {
  std::optional<std::string> found;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    if ((is_role(n, "Group") || is_role(n, "Button")) && !n.name.empty() &&
        split_row_label_time(n.name)) {
      found = n.name;
      return Visit::stop;
    }
    return Visit::go_on;
  });
  return found;
}

std::vector<std::string> collect_row_texts(const UiaNode& row) {
  std::vector<std::string> texts;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    if (is_role(n, "Button") || is_tick(n)) return Visit::skip_below;
    if (!n.name.empty()) texts.push_back(n.name);
    return Visit::go_on;
  });
  return texts;
}

std::string assemble_row_label(const UiaNode& row) {
  const std::optional<WhatsappAuthor> author = find_row_author(row);
  std::string label;
  for (const std::string& text : collect_row_texts(row)) {
    if (author) {
      const std::string trimmed = trim_text(text);
      if (trimmed == author->normalized || trimmed == author->normalized + ":") continue;
    }
    if (!label.empty()) label += ' ';
    label += text;
  }
  return label;
}

std::string row_label(const UiaNode& row) {
  if (std::optional<std::string> timed = find_timed_label_node(row)) return std::move(*timed);
  return assemble_row_label(row);
}

bool has_image_outside_tick(const UiaNode& node) {
  if (is_tick(node)) return false;
  if (is_role(node, "Image")) return true;
  return visit_descendants(node, [](const UiaNode& n, std::size_t) {
    if (is_tick(n)) return Visit::skip_below;
    return is_role(n, "Image") ? Visit::stop : Visit::go_on;
  });
}

bool subtree_has_tick_class(const UiaNode& node) { return is_tick(node) || has_tick_below(node); }

std::optional<std::string> find_author_button_name(const UiaNode& row) {
  std::optional<std::string> found;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    if (is_role(n, "Button") && !n.name.empty() && !any_child_has_image_outside_tick(n)) {
      found = n.name;
      return Visit::stop;
    }
    return Visit::go_on;
  });
  return found;
}

std::optional<WhatsappAuthor> find_row_author(const UiaNode& row) {
  std::optional<std::string> raw = find_author_button_name(row);
  if (!raw || split_row_label_time(*raw)) return std::nullopt;
  std::string normalized = normalize_display_name(*raw);
  if (trim_text(normalized).empty()) return std::nullopt;
  return WhatsappAuthor{std::move(*raw), std::move(normalized)};
}

const UiaNode* find_bubble_group(const UiaNode& row, double width) {
  const UiaNode* found = nullptr;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    if (is_role(n, "Group") && (width <= 0 || n.width < width) && split_row_label_time(n.name)) {
      found = &n;
      return Visit::stop;
    }
    return Visit::go_on;
  });
  return found;
}

const UiaNode* widest_group_narrower_than(const UiaNode& row, double width) {
  const UiaNode* widest = nullptr;
  if (width <= 0) return widest;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    if (is_role(n, "Group") && n.width > 0 && n.width < width &&
        (widest == nullptr || n.width > widest->width)) {
      widest = &n;
    }
    return Visit::go_on;
  });
  return widest;
}

std::optional<Message> parse_whatsapp_row(const UiaNode& row,
                                          const std::optional<std::string>& own_name) {
  std::optional<std::pair<std::string, std::string>> split = split_row_label_time(row_label(row));
  if (!split) return std::nullopt;
  auto& [content, time] = *split;

  const UiaNode* bubble = find_bubble_group(row, row.width);
  if (bubble == nullptr) bubble = widest_group_narrower_than(row, row.width);

  WhatsappRow parsed;
  parsed.time = std::move(time);
  parsed.is_self = has_tick_below(row);
  if (parsed.is_self) {
    parsed.text = own_row_text(content);
  } else if (std::optional<WhatsappAuthor> author = find_row_author(row)) {
    parsed.text = other_row_text(content, *author);
    parsed.author = std::move(author->normalized);
  } else {
    parsed.text = content;
  }

  const std::string bubble_name =
      bubble != nullptr ? strip_direction_marks(bubble->name) : std::string();
  if (is_ephemeral_marker(bubble_name) || is_ephemeral_marker(parsed.text)) {
    parsed.text = std::string(WHATSAPP_EPHEMERAL_TEXT);
  } else if (bubble != nullptr && any_child_has_image_outside_tick(*bubble)) {
    parsed.text = std::string(WHATSAPP_MEDIA_TEXT);
  } else {
    parsed.text = trim_text(parsed.text);
    if (parsed.text.empty()) return std::nullopt;
  }
  return build_whatsapp_message(parsed, own_name);
}

std::vector<Message> parse_whatsapp_rows(const UiaNode& list,
                                         const std::optional<std::string>& own_name) {
  std::vector<Message> messages;
  for (const UiaNode& child : list.children) {
    if (!is_role(child, "DataItem")) continue;
    if (std::optional<Message> message = parse_whatsapp_row(child, own_name)) {
      messages.push_back(std::move(*message));
    }
  }
  return messages;
}

}  // namespace talvex
