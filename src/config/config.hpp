#pragma once
// The configuration record: every user setting, its defaults, its two
// written JSON forms and the strict readers, plus the two validation rules
// that the store and the language-model client share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "os/result.hpp"

namespace talvex {

enum class Theme { System, Light, Dark };
enum class Backend { Ollama, LmStudio, NineRouter };

// A key combination as the user interface names it; whoever registers the
// hotkey interprets the words.
struct Hotkey {
  std::vector<std::string> mods;  // "ctrl", "alt", "shift", "super"
  std::string code;               // a key-code name such as "KeyA"

  bool operator==(const Hotkey&) const = default;
};

struct ReminderConfig {
  bool enabled = false;
  std::string time = "17:30";  // hours and minutes, see parse_reminder_time

  bool operator==(const ReminderConfig&) const = default;
};

Hotkey default_hotkey();           // Ctrl+Alt+KeyA
Hotkey default_reminder_hotkey();  // Alt+KeyR
ReminderConfig default_reminder_config();
std::string default_language();  // "auto"

inline constexpr std::uint32_t CONFIG_VERSION = 2;
// What a record read without a `version` counts as, so that it is migrated.
inline constexpr std::uint32_t CONFIG_VERSION_UNSTATED = 1;

// Field order is the order of the JSON keys and of the array form. A
// value-initialised record holds every default.
struct Config {
  Backend backend = Backend::LmStudio;
  std::string endpoint = "http://localhost:1234";
  std::string model;
  Hotkey hotkey = default_hotkey();
  bool launch_at_login = true;
  std::string language = default_language();
  Theme theme = Theme::System;
  bool onboarded = false;
  std::uint32_t version = CONFIG_VERSION;
  std::optional<std::string> last_source;
  std::optional<std::string> whatsapp_self_name;
  ReminderConfig reminder = default_reminder_config();
  Hotkey reminder_hotkey = default_reminder_hotkey();
  bool simulator_mode = false;

  bool operator==(const Config&) const = default;
};

Config default_config();

std::string_view theme_name(Theme theme);
std::string_view backend_name(Backend backend);

// The record as an ordered JSON value: all fourteen keys in field order.
json::Ordered config_to_json(const Config& config);
json::Ordered hotkey_to_json(const Hotkey& hotkey);

// The text of config.json.
std::string config_to_file_form(const Config& config);
// No white space at all; what the settings view receives.
std::string config_to_compact(const Config& config);

// Reads config.json's text; errors end with " at line L column C".
Result<Config> parse_config(std::string_view text);

// Readers of values that are already parsed (command arguments).
Result<Config> config_from_value(const nlohmann::json& value);
Result<Config> config_from_value(const nlohmann::ordered_json& value);
Result<Hotkey> hotkey_from_value(const nlohmann::json& value);
Result<Hotkey> hotkey_from_value(const nlohmann::ordered_json& value);

// The same rules over a parsed tree, keeping the error's position.
json::Read<Config> read_config(const json::Node& node);
json::Read<Hotkey> read_hotkey(const json::Node& node);
json::Read<ReminderConfig> read_reminder_config(const json::Node& node);

// Only a host of exactly "localhost" or "127.0.0.1" is accepted, so that
// conversations never leave the machine.
bool is_local_endpoint(std::string_view endpoint);

struct ReminderTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;

  bool operator==(const ReminderTime&) const = default;
};

// "H:M" with an optional leading "+" on either number; nothing when the
// text is not a time of day.
std::optional<ReminderTime> parse_reminder_time(std::string_view text);

}  // namespace talvex
