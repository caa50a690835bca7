// Compiled on its own (ALONE in src/CMakeLists.txt): its
// file-local `trim_start` is whatsapp_parse.cpp's too.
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

std::string_view trim_start(std::string_view s) { return unicode::trim_white_space_start(s); }

// The own row's text: "You: ok" reads as "ok".
std::string_view own_row_text(std::string_view content) {
  for (std::size_t i = 0; i < content.size();) {
    std::size_t next = i;
    if (is_white_space_at(content, i, next)) {
      if (i > 0 && content[i - 1] == ':') return trim_text_view(content.substr(next));
      return content;
    }
    i = next;
  }
  if (content.ends_with(':')) return {};
  return content;
}

// The text begins with the name and ":".
bool begins_with_colon_after(std::string_view text, std::string_view name) {
  return text.size() > name.size() && text.starts_with(name) && text[name.size()] == ':';
}

std::string_view other_row_text(std::string_view content, const WhatsappAuthor& author) {
  const std::string& n = author.normalized;
  const std::string& r = author.raw;
  if (begins_with_colon_after(content, n)) return strip_author_colon_prefix_view(content, n);
  if (begins_with_colon_after(content, r)) return strip_author_colon_prefix_view(content, r);
  // Only a text that begins with "~ " and the name can lose that prefix.
  if (content.starts_with("~ ") && content.substr(2).starts_with(n)) {
    if (std::optional<std::string_view> rest = strip_name_prefix_view(content, "~ " + n)) {
      if (auto phone = split_leading_phone_number_view(*rest)) return trim_start(phone->second);
      return *rest;
    }
  }
  for (const std::string* name : {&n, &r}) {
    std::optional<std::string_view> rest = strip_name_prefix_view(content, *name);
    if (!rest) continue;
    if (rest->empty()) return {};
    if (auto phone = split_leading_phone_number_view(*rest)) return trim_start(phone->second);
    return content;
  }
  return content;
}

// The nodes a row's time is read from, found in one walk: the first named
// Group or Button whose name holds a clock time (the row's label, when there
// is one) and, when asked for with the row's width, the first Group whose
// name holds one and, for a width above 0, that is narrower than the row
// (the bubble).
struct TimedNodes {
  const UiaNode* label = nullptr;
  const UiaNode* bubble = nullptr;
};

TimedNodes find_timed_nodes(const UiaNode& row, std::optional<double> bubble_width) {
  TimedNodes found;
  bool bubble_found = !bubble_width;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    const bool group = is_role(n, "Group");
    if ((group || is_role(n, "Button")) && !n.name.empty()) {
      const bool label = found.label == nullptr;
      const bool bubble = group && !bubble_found &&
                          (*bubble_width <= 0 || n.width < *bubble_width);
      if ((label || bubble) && label_has_time(n.name)) {
        if (label) found.label = &n;
        if (bubble) {
          found.bubble = &n;
          bubble_found = true;
        }
      }
    }
    return found.label != nullptr && bubble_found ? Visit::stop : Visit::go_on;
  });
  return found;
}

std::string assemble_label(const UiaNode& row, const std::optional<WhatsappAuthor>& author) {
  std::string label;
  for (const std::string& text : collect_row_texts(row)) {
    if (author) {
      const std::string trimmed = trim_text(text);
      if (trimmed == author->normalized ||
          (trimmed.size() == author->normalized.size() + 1 && trimmed.back() == ':' &&
           trimmed.starts_with(author->normalized))) {
        continue;
      }
    }
    if (!label.empty()) label += ' ';
    label += text;
  }
  return label;
}

}  // namespace

bool has_class_token(const UiaNode& node, std::string_view token) {
  // Most nodes have no class name at all.
  return node.class_name.size() >= token.size() && has_class_token(node.class_name, token);
}

std::optional<std::string> find_timed_label_node(const UiaNode& row) {
  const UiaNode* label = find_timed_nodes(row, std::nullopt).label;
  if (label == nullptr) return std::nullopt;
  return label->name;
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
  return assemble_label(row, find_row_author(row));
}

std::string row_label(const UiaNode& row) {
  if (std::optional<std::string> timed = find_timed_label_node(row)) return std::move(*timed);
  return assemble_row_label(row);
}

bool row_label_has_time(const UiaNode& row) {
  // A timed node is the label because its name holds a time.
  if (find_timed_nodes(row, std::nullopt).label != nullptr) return true;
  return label_has_time(assemble_row_label(row));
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
  if (!raw || label_has_time(*raw)) return std::nullopt;
  std::string normalized = normalize_display_name(*raw);
  if (trim_text_view(normalized).empty()) return std::nullopt;
  return WhatsappAuthor{std::move(*raw), std::move(normalized)};
}

const UiaNode* find_bubble_group(const UiaNode& row, double width) {
  const UiaNode* found = nullptr;
  visit_descendants(row, [&](const UiaNode& n, std::size_t) {
    if (is_role(n, "Group") && (width <= 0 || n.width < width) && label_has_time(n.name)) {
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
  // One walk finds the label and the bubble; the sender is looked for at
  // most once, for the assembled label and the text alike; the label is
  // split once, and its parts stay views until the text is final.
  const TimedNodes timed = find_timed_nodes(row, row.width);
  std::optional<std::optional<WhatsappAuthor>> sender;
  auto author = [&]() -> std::optional<WhatsappAuthor>& {
    if (!sender) sender.emplace(find_row_author(row));
    return *sender;
  };
  std::string assembled;
  if (timed.label == nullptr) assembled = assemble_label(row, author());
  std::string scratch;
  const std::optional<RowLabelParts> parts =
      split_row_label_parts(timed.label != nullptr ? timed.label->name : assembled, scratch);
  if (!parts) return std::nullopt;

  const UiaNode* bubble = timed.bubble;
  if (bubble == nullptr) bubble = widest_group_narrower_than(row, row.width);

  WhatsappRow parsed;
  parsed.is_self = has_tick_below(row);
  std::string_view text = parts->content;
  if (parsed.is_self) {
    text = own_row_text(text);
  } else if (std::optional<WhatsappAuthor>& found = author()) {
    text = other_row_text(text, *found);
    parsed.author = std::move(found->normalized);
  }

  if ((bubble != nullptr && is_ephemeral_after_marks(bubble->name)) || is_ephemeral_marker(text)) {
    parsed.text = std::string(WHATSAPP_EPHEMERAL_TEXT);
  } else if (bubble != nullptr && any_child_has_image_outside_tick(*bubble)) {
    parsed.text = std::string(WHATSAPP_MEDIA_TEXT);
  } else {
    text = trim_text_view(text);
    if (text.empty()) return std::nullopt;
    parsed.text = std::string(text);
  }
  parsed.time = std::string(parts->time);
  return build_whatsapp_message(std::move(parsed), own_name);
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
