#pragma once
// The user's own name as WhatsApp's profile pane shows it: the text two
// places before the phone number among the texts after the avatar.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "channels/uia.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::size_t WHATSAPP_PROFILE_NAME_MAX = 80;  // Unicode scalar values

enum class SelfNameError { NotRunning, Denied, NoProfile, WriteFailed };

// "not_running", "denied", "no_profile", "write_failed".
std::string_view self_name_error_code(SelfNameError error);

struct ProfileCandidate {
  const UiaNode* node = nullptr;
  std::size_t depth = 0;
};

Result<std::string, SelfNameError> read_whatsapp_profile_name(platform::Desktop& desktop);

std::optional<std::string> find_profile_name(const UiaNode& root);
void collect_profile_candidates(const UiaNode& node, std::size_t depth,
                                std::vector<ProfileCandidate>& candidates);
std::vector<const UiaNode*> profile_texts_after_avatar(const UiaNode& node, std::size_t depth);
bool is_avatar_group(const UiaNode& node, std::size_t depth);
std::optional<std::string> accept_profile_name(std::string_view text);

}  // namespace talvex
