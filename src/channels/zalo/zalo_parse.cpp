#include "channels/zalo/zalo_parse.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "base/unicode.hpp"

namespace talvex {

namespace {

constexpr std::string_view TEXT_CONTAINER_PREFIX = "text-mCntr_";
constexpr std::string_view LINK_CONTAINER_PREFIX = "link-mCntr_";
static_assert(TEXT_CONTAINER_PREFIX.size() == 11 && LINK_CONTAINER_PREFIX.size() == 11);
constexpr std::string_view REACTION_PREFIX = "reaction-btn-";
constexpr std::string_view TOKEN_PREFIX = "tk_";

bool all_ascii_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The sender id inside a container id's remainder: the second-to-last of at
// least four '-'-separated parts, all digits.
std::optional<std::string> sender_in(std::string_view remainder) {
  const std::vector<std::string_view> parts = split(remainder, '-');
  if (parts.size() < 4) return std::nullopt;
  const std::string_view id = parts[parts.size() - 2];
  if (!all_ascii_digits(id)) return std::nullopt;
  return std::string(id);
}

std::optional<std::string> sender_below(const UiaNode& node) {
  const std::string_view aid = node.automation_id;
  if (aid.starts_with(TEXT_CONTAINER_PREFIX) || aid.starts_with(LINK_CONTAINER_PREFIX)) {
    if (auto id = sender_in(aid.substr(TEXT_CONTAINER_PREFIX.size()))) return id;
  }
  for (const UiaNode& child : node.children) {
    if (auto id = sender_below(child)) return id;
  }
  return std::nullopt;
}

void collect_rows(const UiaNode& node, std::vector<const UiaNode*>& rows) {
  if (node.automation_id.starts_with(ZALO_ROW_PREFIX)) {
    rows.push_back(&node);
    return;
  }
  for (const UiaNode& child : node.children) collect_rows(child, rows);
}

void collect_texts(const UiaNode& node, std::vector<std::string>& texts) {
  // Reaction buttons and token chips are not part of the message.
  if (node.automation_id.starts_with(REACTION_PREFIX) ||
      node.automation_id.starts_with(TOKEN_PREFIX)) {
    return;
  }
  if (node.role == "Text") {
    std::string trimmed = unicode::trim_white_space(node.name);
    if (!trimmed.empty()) texts.push_back(std::move(trimmed));
  }
  for (const UiaNode& child : node.children) collect_texts(child, texts);
}

bool is_private_use(char16_t unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

bool is_day_word(std::string_view lowered) { return lowered == "hôm nay" || lowered == "hôm qua"; }

// A white-space-separated word of three '/'-separated digit runs.
bool has_date_word(std::string_view text) {
  const std::u16string wide = unicode::to_utf16(text);
  std::size_t i = 0;
  while (i < wide.size()) {
    while (i < wide.size() && unicode::is_white_space(wide[i])) ++i;
    const std::size_t start = i;
    while (i < wide.size() && !unicode::is_white_space(wide[i])) ++i;
    if (i == start) break;
    const std::string word = unicode::from_utf16(std::u16string_view(wide).substr(start, i - start));
    const std::vector<std::string_view> parts = split(word, '/');
    if (parts.size() == 3 && std::all_of(parts.begin(), parts.end(), all_ascii_digits)) return true;
  }
  return false;
}

const UiaNode* find_placeholder(const UiaNode& node) {
  if (node.role == "Text" && zalo_placeholder_rest(node.name)) return &node;
  for (const UiaNode& child : node.children) {
    if (const UiaNode* hit = find_placeholder(child)) return hit;
  }
  return nullptr;
}

bool any_automation_id_with(const UiaNode& node, std::string_view prefix) {
  if (node.automation_id.starts_with(prefix)) return true;
  return std::any_of(node.children.begin(), node.children.end(),
                     [&](const UiaNode& child) { return any_automation_id_with(child, prefix); });
}

}  // namespace

std::vector<const UiaNode*> collect_zalo_message_rows(const UiaNode& message_view) {
  std::vector<const UiaNode*> rows;
  collect_rows(message_view, rows);
  return rows;
}

std::string zalo_sender_id(const UiaNode& row) { return sender_below(row).value_or(std::string()); }

std::vector<std::string> collect_zalo_row_texts(const UiaNode& row) {
  std::vector<std::string> texts;
  collect_texts(row, texts);
  return texts;
}

std::vector<ZaloRow> zalo_rows(const UiaNode& message_view) {
  std::vector<ZaloRow> rows;
  for (const UiaNode* row : collect_zalo_message_rows(message_view)) {
    rows.push_back({zalo_sender_id(*row), collect_zalo_row_texts(*row)});
  }
  return rows;
}

ZaloNames learn_zalo_names(const std::vector<ZaloRow>& rows) {
  std::map<std::string, std::vector<std::string>> candidates;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ZaloRow& row = rows[i];
    const bool starts_run = i == 0 || rows[i - 1].sender_id != row.sender_id;
    if (!starts_run || row.sender_id.empty() || row.texts.empty()) continue;
    std::string candidate = normalize_zalo_spaces(row.texts.front());
    if (candidate.empty() || is_zalo_time_label(candidate) || is_zalo_icon_text(candidate)) continue;
    candidates[row.sender_id].push_back(std::move(candidate));
  }
  ZaloNames names;
  bool seen_twice = false;
  for (const auto& [sender, seen] : candidates) {
    if (std::adjacent_find(seen.begin(), seen.end(), std::not_equal_to<>()) != seen.end()) continue;
    names[sender] = seen.front();
    if (seen.size() >= 2) seen_twice = true;
  }
  // One sighting each of one or two senders is too little to tell a name
  // label from a first line of text.
  if (candidates.size() >= 3 || seen_twice) return names;
  return {};
}

std::string normalize_zalo_spaces(std::string_view text) {
  std::u16string wide = unicode::to_utf16(text);
  for (char16_t& unit : wide) {
    if (unit == u'\u00A0' || unit == u'\u2007' || unit == u'\u202F') unit = u' ';
  }
  return unicode::trim_white_space(unicode::from_utf16(wide));
}

bool is_zalo_time_label(std::string_view text) {
  const std::string trimmed = unicode::trim_white_space(text);
  if (trimmed.size() != 5 || trimmed[2] != ':') return false;
  const std::string_view t = trimmed;
  if (!all_ascii_digits(t.substr(0, 2)) || !all_ascii_digits(t.substr(3, 2))) return false;
  const int hours = (t[0] - '0') * 10 + (t[1] - '0');
  const int minutes = (t[3] - '0') * 10 + (t[4] - '0');
  return hours < 24 && minutes < 60;
}

bool is_zalo_icon_text(std::string_view text) {
  const std::u16string wide = unicode::to_utf16(unicode::trim_white_space(text));
  return !wide.empty() && std::all_of(wide.begin(), wide.end(), is_private_use);
}

bool keep_zalo_line(std::string_view text) {
  if (is_zalo_time_label(text)) return false;
  const std::string lowered = unicode::to_lower(unicode::trim_white_space(text));
  if (is_day_word(lowered)) return false;
  if (const std::size_t space = lowered.find(' '); space != std::string::npos) {
    if (is_zalo_time_label(std::string_view(lowered).substr(0, space)) &&
        is_day_word(std::string_view(lowered).substr(space + 1))) {
      return false;
    }
  }
  if (has_date_word(text)) return false;
  return !is_zalo_icon_text(text);
}

std::vector<Message> parse_zalo_messages(const UiaNode& message_view) {
  const std::vector<ZaloRow> rows = zalo_rows(message_view);
  const ZaloNames names = learn_zalo_names(rows);
  std::vector<Message> messages;
  messages.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ZaloRow& row = rows[i];
    const bool continuation = i > 0 && rows[i - 1].sender_id == row.sender_id;
    Message message;
    std::vector<std::string> texts = row.texts;
    if (auto name = names.find(row.sender_id); name != names.end()) {
      message.author = name->second;
      if (!continuation && !texts.empty() && normalize_zalo_spaces(texts.front()) == name->second) {
        texts.erase(texts.begin());
      }
    } else {
      message.author = row.sender_id;
    }
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
      if (is_zalo_time_label(*it)) {
        message.time = unicode::trim_white_space(*it);
        break;
      }
    }
    const bool icon = std::any_of(texts.begin(), texts.end(),
                                  [](const std::string& t) { return is_zalo_icon_text(t); });
    std::string body;
    for (const std::string& line : texts) {
      if (!keep_zalo_line(line)) continue;
      if (!body.empty()) body += ' ';
      body += line;
    }
    if (unicode::trim_white_space(body).empty()) body = icon ? "[sticker]" : "[attachment]";
    message.text = std::move(body);
    messages.push_back(std::move(message));
  }
  return messages;
}

std::optional<std::string> zalo_placeholder_rest(std::string_view name) {
  const std::u16string wide = unicode::to_utf16(name);
  std::size_t start = 0;
  while (start < wide.size() && unicode::is_white_space(wide[start])) ++start;
  const std::string rest = unicode::from_utf16(std::u16string_view(wide).substr(start));
  if (!std::string_view(rest).starts_with(ZALO_COMPOSER_PLACEHOLDER)) return std::nullopt;
  return rest.substr(ZALO_COMPOSER_PLACEHOLDER.size());
}

const UiaNode* find_zalo_composer_placeholder(const UiaNode& window) {
  return find_placeholder(window);
}

std::optional<std::string> zalo_conversation_label(const UiaNode& window) {
  const UiaNode* placeholder = find_zalo_composer_placeholder(window);
  if (placeholder == nullptr) return std::nullopt;
  std::string label = unicode::trim_white_space(*zalo_placeholder_rest(placeholder->name));
  if (label.empty()) return std::nullopt;
  return label;
}

bool has_zalo_message_row(const UiaNode& node) {
  return any_automation_id_with(node, ZALO_ROW_PREFIX);
}

bool has_zalo_message_view(const UiaNode& node) {
  return any_automation_id_with(node, ZALO_MESSAGE_VIEW_PREFIX);
}

}  // namespace talvex
