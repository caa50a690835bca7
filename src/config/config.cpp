#include "config/config.hpp"
#include "base/ascii.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>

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

constexpr std::array<std::string_view, 14> CONFIG_FIELDS = {
    "backend",  "endpoint",   "model",          "hotkey",   "launchAtLogin",
    "language", "theme",      "onboarded",      "version",  "lastSource",
    "whatsappSelfName",       "reminder",       "reminderHotkey", "simulatorMode"};
constexpr std::array<std::string_view, 2> HOTKEY_FIELDS = {"mods", "code"};
constexpr std::array<std::string_view, 2> REMINDER_FIELDS = {"enabled", "time"};

json::Ordered optional_to_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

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
  out["lastSource"] = optional_to_json(config.last_source);
  out["whatsappSelfName"] = optional_to_json(config.whatsapp_self_name);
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

// Reads one field when it was given; an absent field leaves `out` alone.
template <class T, class F>
std::optional<json::Error> take(const json::RecordReader& record, std::size_t index, F&& read,
                                T& out) {
  const json::Node* node = record.get(index);
  if (node == nullptr) return std::nullopt;
  auto value = read(*node);
  if (!value) return std::move(value).error();
  out = std::move(value).value();
  return std::nullopt;
}

// The fields in the order they appear in the text, so that the error is the
// first problem a reader meets; parsed values (no positions) keep field order.
template <std::size_t N>
std::array<std::size_t, N> text_order(const json::RecordReader& record) {
  std::array<std::size_t, N> order;
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto where = [&](std::size_t index) {
    const json::Node* node = record.get(index);
    return node == nullptr ? json::Position{} : node->pos;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    json::Position pa = where(a), pb = where(b);
    return std::tie(pa.line, pa.column) < std::tie(pb.line, pb.column);
  });
  return order;
}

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

// `index` is the field's place in CONFIG_FIELDS.
std::optional<json::Error> read_config_field(const json::RecordReader& r, std::size_t index,
                                             Config& c) {
  switch (index) {
    case 0: return take(r, index, read_backend, c.backend);
    case 1: return take(r, index, json::read_string, c.endpoint);
    case 2: return take(r, index, json::read_string, c.model);
    case 3: return take(r, index, read_hotkey, c.hotkey);
    case 4: return take(r, index, json::read_bool, c.launch_at_login);
    case 5: return take(r, index, json::read_string, c.language);
    case 6: return take(r, index, read_theme, c.theme);
    case 7: return take(r, index, json::read_bool, c.onboarded);
    case 8: return take(r, index, json::read_u32, c.version);
    case 9: return take(r, index, json::read_optional_string, c.last_source);
    case 10: return take(r, index, json::read_optional_string, c.whatsapp_self_name);
    case 11: return take(r, index, read_reminder_config, c.reminder);
    case 12: return take(r, index, read_hotkey, c.reminder_hotkey);
    case 13: return take(r, index, json::read_bool, c.simulator_mode);
  }
  return std::nullopt;
}

template <class J>
Result<Config> config_from(const J& value) {
  json::Read<json::Node> node = json::from_value(value);
  if (!node) return fail(node.error().to_string());
  json::Read<Config> config = read_config(*node);
  if (!config) return fail(config.error().to_string());
  return std::move(config).value();
}

template <class J>
Result<Hotkey> hotkey_from(const J& value) {
  json::Read<json::Node> node = json::from_value(value);
  if (!node) return fail(node.error().to_string());
  json::Read<Hotkey> hotkey = read_hotkey(*node);
  if (!hotkey) return fail(hotkey.error().to_string());
  return std::move(hotkey).value();
}

}  // namespace

json::Read<Hotkey> read_hotkey(const json::Node& node) {
  json::Read<json::RecordReader> record =
      json::RecordReader::open(node, "struct Hotkey", HOTKEY_FIELDS);
  if (!record) return fail(std::move(record).error());
  Hotkey hotkey;
  for (std::size_t index : text_order<2>(*record)) {
    std::optional<json::Error> problem =
        index == 0 ? take(*record, 0, json::read_string_list, hotkey.mods)
                   : take(*record, 1, json::read_string, hotkey.code);
    if (problem) return fail(std::move(*problem));
  }
  // No defaults for single fields: both must be given, `mods` looked for first.
  for (std::size_t index : {0, 1}) {
    json::Read<const json::Node*> given = record->require(index);
    if (!given) return fail(std::move(given).error());
  }
  return hotkey;
}

json::Read<ReminderConfig> read_reminder_config(const json::Node& node) {
  json::Read<json::RecordReader> record =
      json::RecordReader::open(node, "struct ReminderConfig", REMINDER_FIELDS);
  if (!record) return fail(std::move(record).error());
  ReminderConfig reminder = default_reminder_config();
  for (std::size_t index : text_order<2>(*record)) {
    std::optional<json::Error> problem =
        index == 0 ? take(*record, 0, json::read_bool, reminder.enabled)
                   : take(*record, 1, json::read_string, reminder.time);
    if (problem) return fail(std::move(*problem));
  }
  return reminder;
}

json::Read<Config> read_config(const json::Node& node) {
  json::Read<json::RecordReader> record =
      json::RecordReader::open(node, "struct Config", CONFIG_FIELDS);
  if (!record) return fail(std::move(record).error());
  Config config = default_config();
  config.version = CONFIG_VERSION_UNSTATED;
  for (std::size_t index : text_order<CONFIG_FIELDS.size()>(*record)) {
    if (std::optional<json::Error> problem = read_config_field(*record, index, config)) {
      return fail(std::move(*problem));
    }
  }
  return config;
}

Result<Config> parse_config(std::string_view text) {
  json::Read<json::Node> node = json::parse(text);
  if (!node) return fail(node.error().to_string());
  json::Read<Config> config = read_config(*node);
  if (!config) return fail(config.error().to_string());
  return std::move(config).value();
}

Result<Config> config_from_value(const nlohmann::json& value) { return config_from(value); }
Result<Config> config_from_value(const nlohmann::ordered_json& value) { return config_from(value); }
Result<Hotkey> hotkey_from_value(const nlohmann::json& value) { return hotkey_from(value); }
Result<Hotkey> hotkey_from_value(const nlohmann::ordered_json& value) { return hotkey_from(value); }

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
