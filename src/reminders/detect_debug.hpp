#pragma once
// An opt-in trace of every detection exchange, for tuning the prompts: one
// readable block appended to reminder-debug.txt, only while a marker file
// DEBUG_EXPORT exists beside it. Without the marker it costs one file query.
// It never changes detection and never reports a failure.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.hpp"
#include "os/result.hpp"
#include "os/clock.hpp"
#include "reminders/action_detect.hpp"

namespace talvex {

inline constexpr std::string_view DETECT_DEBUG_SUBFOLDER = "Library/Logs/com.talvex.app";
inline constexpr std::string_view DETECT_DEBUG_MARKER = "DEBUG_EXPORT";
inline constexpr std::string_view DETECT_DEBUG_FILE = "reminder-debug.txt";

// The home folder joined with "Library/Logs/com.talvex.app" (forward
// slashes kept); none without a home.
std::optional<std::filesystem::path> detect_debug_folder(
    const std::optional<std::string>& home);
// The same from the environment variable HOME.
std::optional<std::filesystem::path> detect_debug_folder_from_environment();

// One exchange as it went out and came back.
struct DetectExchange {
  std::string_view model;
  std::string_view endpoint;
  std::string_view transcript;
  std::span<const ai::ChatMessage> messages;
  const Result<std::string>* result = nullptr;  // the reply, or the error text
  std::span<const DetectedTask> tasks;          // empty after a failure
};

// A text in double quotes with backslash escapes; characters that do not
// print (controls, format characters, combining marks) as \u{hex}.
std::string quote_debug_text(std::string_view text);

// The whole block, from its leading empty line to the equals line.
std::string format_detect_debug_block(const DetectExchange& exchange,
                                      const os::LocalTime& now);

// Appends the block when the folder is known and holds the marker.
void export_detect_debug(const std::optional<std::filesystem::path>& folder,
                         os::Clock& clock, const DetectExchange& exchange);

}  // namespace talvex
