#include "config/config.hpp"
#include "base/ascii.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "base/unicode.hpp"

namespace talvex {

Hotkey default_hotkey() { return Hotkey{{"ctrl", "alt"}, "KeyA"}; }
Hotkey default_reminder_hotkey() { return Hotkey{{"alt"}, "KeyR"}; }
ReminderConfig default_reminder_config() { return ReminderConfig{}; }
std::string default_language() { return "auto"; }
Config default_config() { return Config{}; }

namespace {

constexpr std::array<std::string_view, 3> THEME_NAMES = {"system", "light", "dark"};
constexpr std::array<std::string_view, 3> BACKEND_NAMES = {"ollama", "lmStudio", "nineRouter"};

// The readers' fields, and what each reads of its value: a parse of
// config.json checks everything but builds only these.
constexpr json::Field HOTKEY_FIELDS[] = {{"mods", &json::SCALAR_LIST}, {"code", &json::SCALAR}};
enum HotkeyField : std::size_t { MODS, CODE };
constexpr json::Shape HOTKEY_SHAPE = json::Shape::record(HOTKEY_FIELDS);

constexpr json::Field REMINDER_FIELDS[] = {{"enabled", &json::SCALAR}, {"time", &json::SCALAR}};
enum ReminderField : std::size_t { ENABLED, TIME };
constexpr json::Shape REMINDER_SHAPE = json::Shape::record(REMINDER_FIELDS);

// Variants ("dark" or {"dark": null}) are built whole.
constexpr json::Field CONFIG_FIELDS[] = {
    {"backend", nullptr},           {"endpoint", &json::SCALAR},
    {"model", &json::SCALAR},       {"hotkey", &HOTKEY_SHAPE},
    {"launchAtLogin", &json::SCALAR}, {"language", &json::SCALAR},
    {"theme", nullptr},             {"onboarded", &json::SCALAR},
    {"version", &json::SCALAR},     {"lastSource", &json::SCALAR},
    {"whatsappSelfName", &json::SCALAR}, {"reminder", &REMINDER_SHAPE},
    {"reminderHotkey", &HOTKEY_SHAPE}, {"simulatorMode", &json::SCALAR}};
enum ConfigField : std::size_t {
  BACKEND, ENDPOINT, MODEL, HOTKEY, LAUNCH_AT_LOGIN, LANGUAGE, THEME, ONBOARDED, VERSION,
  LAST_SOURCE, WHATSAPP_SELF_NAME, REMINDER, REMINDER_HOTKEY, SIMULATOR_MODE
};
constexpr json::Shape CONFIG_SHAPE = json::Shape::record(CONFIG_FIELDS);

// The error is the first problem a reader of the file meets.
constexpr json::RecordRules IN_TEXT_ORDER{.first = json::FirstProblem::InText};

json::Ordered reminder_to_json(const ReminderConfig& reminder) {
  json::Ordered out = json::Ordered::object();
  out["enabled"] = reminder.enabled;
  out["time"] = reminder.time;
  return out;
}

}  // namespace

std::string_view theme_name(Theme theme) { return THEME_NAMES[static_cast<std::size_t>(theme)]; }
std::string_view backend_name(Backend backend) {
  return BACKEND_NAMES[static_cast<std::size_t>(backend)];
}

json::Ordered hotkey_to_json(const Hotkey& hotkey) {
  json::Ordered out = json::Ordered::object();
  out["mods"] = json::Ordered::array();
  for (const std::string& mod : hotkey.mods) out["mods"].push_back(mod);
  out["code"] = hotkey.code;
  return out;
}

json::Ordered config_to_json(const Config& config) {
  json::Ordered out = json::Ordered::object();
  out["backend"] = backend_name(config.backend);
  out["endpoint"] = config.endpoint;
  out["model"] = config.model;
  out["hotkey"] = hotkey_to_json(config.hotkey);
  out["launchAtLogin"] = config.launch_at_login;
  out["language"] = config.language;
  out["theme"] = theme_name(config.theme);
  out["onboarded"] = config.onboarded;
  out["version"] = config.version;
  out["lastSource"] = json::nullable(config.last_source);
  out["whatsappSelfName"] = json::nullable(config.whatsapp_self_name);
  out["reminder"] = reminder_to_json(config.reminder);
  out["reminderHotkey"] = hotkey_to_json(config.reminder_hotkey);
  out["simulatorMode"] = config.simulator_mode;
  return out;
}

std::string config_to_file_form(const Config& config) {
  return json::to_file_form(config_to_json(config));
}

std::string config_to_compact(const Config& config) {
  return json::to_compact(config_to_json(config));
}

// ---- Readers ----

namespace {

json::Read<Theme> read_theme(const json::Node& node) {
  json::Read<std::size_t> index = json::read_variant(node, THEME_NAMES);
  if (!index) return fail(std::move(index).error());
  return static_cast<Theme>(*index);
}

json::Read<Backend> read_backend(const json::Node& node) {
  json::Read<std::size_t> index = json::read_variant(node, BACKEND_NAMES);
  if (!index) return fail(std::move(index).error());
  return static_cast<Backend>(*index);
}

template <class T, class J, class F>
Result<T> read_value_as(const J& value, F&& reader) {
  json::Read<json::Node> node = json::from_value(value);
  if (!node) return fail(node.error().to_string());
  return json::with_error_text(reader(*node));
}

}  // namespace

json::Read<Hotkey> read_hotkey(const json::Node& node) {
  // No defaults for single fields: both must be given, `mods` looked for first.
  Hotkey hotkey;
  json::Record r(node, "struct Hotkey", HOTKEY_SHAPE, IN_TEXT_ORDER);
  r.required(MODS, hotkey.mods, json::read_string_list);
  r.required(CODE, hotkey.code, json::read_string);
  return r.finish(std::move(hotkey));
}

json::Read<ReminderConfig> read_reminder_config(const json::Node& node) {
  ReminderConfig reminder = default_reminder_config();
  json::Record r(node, "struct ReminderConfig", REMINDER_SHAPE, IN_TEXT_ORDER);
  r.optional(ENABLED, reminder.enabled, json::read_bool);
  r.optional(TIME, reminder.time, json::read_string);
  return r.finish(std::move(reminder));
}

json::Read<Config> read_config(const json::Node& node) {
  Config c = default_config();
  c.version = CONFIG_VERSION_UNSTATED;
  json::Record r(node, "struct Config", CONFIG_SHAPE, IN_TEXT_ORDER);
  r.optional(BACKEND, c.backend, read_backend);
  r.optional(ENDPOINT, c.endpoint, json::read_string);
  r.optional(MODEL, c.model, json::read_string);
  r.optional(HOTKEY, c.hotkey, read_hotkey);
  r.optional(LAUNCH_AT_LOGIN, c.launch_at_login, json::read_bool);
  r.optional(LANGUAGE, c.language, json::read_string);
  r.optional(THEME, c.theme, read_theme);
  r.optional(ONBOARDED, c.onboarded, json::read_bool);
  r.optional(VERSION, c.version, json::read_u32);
  r.optional(LAST_SOURCE, c.last_source, json::read_optional_string);
  r.optional(WHATSAPP_SELF_NAME, c.whatsapp_self_name, json::read_optional_string);
  r.optional(REMINDER, c.reminder, read_reminder_config);
  r.optional(REMINDER_HOTKEY, c.reminder_hotkey, read_hotkey);
  r.optional(SIMULATOR_MODE, c.simulator_mode, json::read_bool);
  return r.finish(std::move(c));
}

Result<Config> parse_config(std::string_view text) {
  // Unknown keys are checked but not built, whatever they hold.
  return json::with_error_text(
      json::parse_as<Config>(text, read_config, {.shape = &CONFIG_SHAPE}));
}

Result<Config> config_from_value(const nlohmann::json& value) {
  return read_value_as<Config>(value, read_config);
}
Result<Config> config_from_value(const nlohmann::ordered_json& value) {
  return read_value_as<Config>(value, read_config);
}
Result<Hotkey> hotkey_from_value(const nlohmann::json& value) {
  return read_value_as<Hotkey>(value, read_hotkey);
}
Result<Hotkey> hotkey_from_value(const nlohmann::ordered_json& value) {
  return read_value_as<Hotkey>(value, read_hotkey);
}

// ---- Validation rules ----

namespace {

std::string_view strip_http_scheme(std::string_view text) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (text.starts_with(scheme)) return text.substr(scheme.size());
  }
  return text;
}

std::string_view before_first_of(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

}  // namespace

bool is_local_endpoint(std::string_view endpoint) {
  std::string text = ascii::to_lower(unicode::trim_white_space(endpoint));
  std::string_view rest = strip_http_scheme(text);
  // Credentials before an "@" make the real host whatever follows them
  // ("http://localhost:1@remote.example/" goes to remote.example).
  if (before_first_of(rest, "/?#").find('@') != std::string_view::npos) return false;
  std::string_view host = before_first_of(before_first_of(rest, "/"), ":");
  return host == "localhost" || host == "127.0.0.1";
}

namespace {

// An optional single "+", then one or more ASCII digits; at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<ReminderTime> parse_reminder_time(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<std::uint8_t> hour = parse_u8(text.substr(0, colon));
  std::optional<std::uint8_t> minute = parse_u8(text.substr(colon + 1));
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return ReminderTime{*hour, *minute};
}

}  // namespace talvex
