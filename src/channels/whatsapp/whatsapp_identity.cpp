// Compiled on its own (ALONE in src/CMakeLists.txt): its file-local
// `holds_data_item` is uia_whatsapp.cpp's too, with another parameter list,
// so in one unit the two would overload each other.
#include "channels/whatsapp/whatsapp_identity.hpp"

#include <variant>

#include "base/unicode.hpp"
#include "channels/whatsapp/uia_whatsapp.hpp"
#include "channels/whatsapp/whatsapp_parse.hpp"
#include "channels/whatsapp/whatsapp_parse_uia.hpp"

namespace talvex {

namespace {

// Profile searches go no deeper than this below the snapshot root.
constexpr std::size_t DEEPEST = WHATSAPP_SEARCH_DEPTH - 1;

struct Entry {
  const UiaNode* node;
  std::size_t depth;
};

void list_pre_order(const UiaNode& node, std::size_t depth, std::vector<Entry>& out) {
  out.push_back({&node, depth});
  if (depth > DEEPEST) return;
  for (const UiaNode& child : node.children) list_pre_order(child, depth + 1, out);
}

bool has_image_below(const UiaNode& node, std::size_t depth) {
  for (const UiaNode& child : node.children) {
    if (child.role == "Image") return true;
    if (depth + 1 < WHATSAPP_SEARCH_DEPTH && has_image_below(child, depth + 1)) return true;
  }
  return false;
}

bool holds_data_item(const UiaNode& node) {
  if (node.role == "DataItem") return true;
  for (const UiaNode& child : node.children) {
    if (holds_data_item(child)) return true;
  }
  return false;
}

bool phone_like(const UiaNode& text) {
  return looks_like_phone_number(strip_direction_marks(text.name));
}

}  // namespace

std::string_view self_name_error_code(SelfNameError error) {
  switch (error) {
    case SelfNameError::NotRunning:
      return "not_running";
    case SelfNameError::Denied:
      return "denied";
    case SelfNameError::NoProfile:
      return "no_profile";
    case SelfNameError::WriteFailed:
      return "write_failed";
  }
  return "not_running";
}

bool is_avatar_group(const UiaNode& node, std::size_t depth) {
  if (node.role != "Group" || node.children.empty() || depth + 1 > DEEPEST) return false;
  for (const UiaNode& child : node.children) {
    if (child.role == "Button" && has_image_below(child, depth + 1)) return true;
  }
  return false;
}

std::vector<const UiaNode*> profile_texts_after_avatar(const UiaNode& node, std::size_t depth) {
  std::vector<Entry> entries;
  list_pre_order(node, depth, entries);
  std::size_t i = 0;
  while (i < entries.size() && !is_avatar_group(*entries[i].node, entries[i].depth)) ++i;
  std::vector<const UiaNode*> texts;
  if (i == entries.size()) return texts;
  const std::size_t a = entries[i].depth;
  ++i;
  while (i < entries.size() && entries[i].depth > a) ++i;  // the avatar's own subtree
  for (; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.depth < a || (e.depth == a && is_avatar_group(*e.node, e.depth))) break;
    if (e.node->role == "Text") texts.push_back(e.node);
  }
  return texts;
}

void collect_profile_candidates(const UiaNode& node, std::size_t depth,
                                std::vector<ProfileCandidate>& candidates) {
  if (depth >= WHATSAPP_SEARCH_DEPTH) return;
  const std::size_t before = candidates.size();
  for (const UiaNode& child : node.children) {
    collect_profile_candidates(child, depth + 1, candidates);
  }
  // Message rows are no profile: a conversation that shows phone numbers
  // must not read as one.
  if (node.role == "DataItem") return;
  for (const UiaNode& child : node.children) {
    if (holds_data_item(child)) return;
  }
  const std::vector<const UiaNode*> texts = profile_texts_after_avatar(node, depth);
  std::size_t named = 0;
  bool phone = false;
  for (const UiaNode* text : texts) {
    if (!strip_direction_marks(text->name).empty()) ++named;
    phone = phone || phone_like(*text);
  }
  if (named <= 3 || !phone) return;
  // A wrapper around exactly one candidate with the same texts is that
  // candidate, not a second one.
  if (candidates.size() == before + 1 &&
      profile_texts_after_avatar(*candidates.back().node, candidates.back().depth) == texts) {
    return;
  }
  candidates.push_back({&node, depth});
}

std::optional<std::string> accept_profile_name(std::string_view text) {
  std::string name = strip_direction_marks(text);
  if (name.empty() || unicode::code_point_count(name) > WHATSAPP_PROFILE_NAME_MAX) {
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> find_profile_name(const UiaNode& root) {
  std::vector<ProfileCandidate> candidates;
  collect_profile_candidates(root, 0, candidates);
  if (candidates.size() != 1) return std::nullopt;
  const std::vector<const UiaNode*> texts =
      profile_texts_after_avatar(*candidates[0].node, candidates[0].depth);
  std::size_t p = texts.size();
  while (p > 0 && !phone_like(*texts[p - 1])) --p;
  if (p == 0) return std::nullopt;
  --p;  // the phone-like text's position
  if (p < 2) return std::nullopt;
  std::optional<std::string> name = accept_profile_name(texts[p - 2]->name);
  if (!name || looks_like_phone_number(*name)) return std::nullopt;
  return name;
}

Result<std::string, SelfNameError> read_whatsapp_profile_name(platform::Desktop& desktop) {
  ProfileSnapshot snapshot = snapshot_whatsapp_profile(desktop);
  if (std::holds_alternative<NoRootWebArea>(snapshot)) return fail(SelfNameError::NoProfile);
  const UiaNode* root = std::get_if<UiaNode>(&snapshot);
  if (root == nullptr) return fail(SelfNameError::NotRunning);
  std::optional<std::string> name = find_profile_name(*root);
  if (!name) return fail(SelfNameError::NoProfile);
  return std::move(*name);
}

}  // namespace talvex
