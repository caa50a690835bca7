#include "config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace talvex {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The exact text of config.json for the defaults.
constexpr std::string_view DEFAULT_FILE_FORM = R"({
  "backend": "lmStudio",
  "endpoint": "http://localhost:1234",
  "model": "",
  "hotkey": {
    "mods": [
      "ctrl",
      "alt"
    ],
    "code": "KeyA"
  },
  "launchAtLogin": true,
  "language": "auto",
  "theme": "system",
  "onboarded": false,
  "version": 2,
  "lastSource": null,
  "whatsappSelfName": null,
  "reminder": {
    "enabled": false,
    "time": "17:30"
  },
  "reminderHotkey": {
    "mods": [
      "alt"
    ],
    "code": "KeyR"
  },
  "simulatorMode": false
})";

Config read_ok(std::string_view text) {
  Result<Config> config = parse_config(text);
  EXPECT_TRUE(config.ok()) << text << "\n -> " << (config.ok() ? "" : config.error());
  return config.ok() ? config.value() : Config{};
}

std::string read_error(std::string_view text) {
  Result<Config> config = parse_config(text);
  EXPECT_FALSE(config.ok()) << text;
  return config.ok() ? std::string() : config.error();
}

Config defaults_with(auto change) {
  Config config = default_config();
  change(config);
  return config;
}

// ---- is_local_endpoint ----

TEST(ConfigLocalEndpoint, AcceptsOnlyLocalhostAndLoopbackHosts) {
  struct Case {
    std::string_view endpoint;
    bool local;
  } cases[] = {
      {"http://localhost:1234/", true},
      {"https://127.0.0.1", true},
      {"LOCALHOST", true},
      {"HTTP://LocalHost:1234", true},
      {"  http://localhost:11434\t\n", true},
      {"\u00a0\u3000http://localhost:11434\u2003", true},  // Unicode White_Space
      {"localhost/api", true},
      {"http://localhost:abc", true},  // the port is not checked
      {"localhost.evil", false},
      {"[::1]", false},
      {"http://[::1]:1234", false},
      {"user@localhost", false},
      {"http://user@localhost", false},
      {"http://user:pw@localhost:1234", false},
      {"ftp://localhost", false},
      {"http://localhost?x=1", false},
      {"http://localhost#top", false},
      {"http://127.0.0.2", false},
      {"http://0.0.0.0:8080", false},
      {"", false},
      {"http://", false},
      {"\u200bhttp://localhost", false},  // zero-width space is not White_Space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_local_endpoint(c.endpoint), c.local) << "endpoint: [" << c.endpoint << "]";
  }
}

// Credentials in the authority hand the request to the host after the "@".
TEST(ConfigLocalEndpoint, RejectsAnAuthorityWithCredentialsBeforeARemoteHost) {
  for (std::string_view endpoint : {
           "http://localhost:1@remote.example/",
           "http://localhost:1@remote.example",
           "https://127.0.0.1:443@evil.example/v1",
           "localhost:1234@evil.example",
           "http://localhost@localhost",
           "http://localhost:@127.0.0.1",
       }) {
    EXPECT_FALSE(is_local_endpoint(endpoint)) << endpoint;
  }
}

// Only the authority counts: an "@" in the path, query or fragment of a
// local endpoint changes nothing.
TEST(ConfigLocalEndpoint, IgnoresAnAtSignAfterTheAuthority) {
  for (std::string_view endpoint : {
           "http://localhost:1234/a@b",
           "http://localhost:1234?x=@remote.example",
           "http://localhost:1234#@remote.example",
           "127.0.0.1/@remote.example",
       }) {
    EXPECT_TRUE(is_local_endpoint(endpoint)) << endpoint;
  }
}

// ---- parse_reminder_time ----

TEST(ConfigReminderTime, ReadsHoursAndMinutes) {
  struct Case {
    std::string_view text;
    std::optional<ReminderTime> time;
  } cases[] = {
      {"7:5", ReminderTime{7, 5}},
      {"07:05", ReminderTime{7, 5}},
      {"+7:05", ReminderTime{7, 5}},
      {"12:+30", ReminderTime{12, 30}},
      {"0:0", ReminderTime{0, 0}},
      {"23:59", ReminderTime{23, 59}},
      {"007:05", ReminderTime{7, 5}},
      {"0000000000000000000023:0000000059", ReminderTime{23, 59}},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12:30:00", std::nullopt},
      {" 12:30", std::nullopt},
      {"12:30 ", std::nullopt},
      {"12 :30", std::nullopt},
      {"-1:30", std::nullopt},
      {"256:00", std::nullopt},
      {"12:256", std::nullopt},
      {"++7:05", std::nullopt},
      {"7+:05", std::nullopt},
      {":30", std::nullopt},
      {"12:", std::nullopt},
      {"+:30", std::nullopt},
      {"12:+", std::nullopt},
      {"1230", std::nullopt},
      {"", std::nullopt},
      {"1a:30", std::nullopt},
      {"\u0661\u0662:30", std::nullopt},  // non-ASCII digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_reminder_time(c.text), c.time) << "time: [" << c.text << "]";
  }
}

// ---- Written forms ----

TEST(ConfigWriters, DefaultFileFormAndCompactForm) {
  EXPECT_EQ(config_to_file_form(default_config()), DEFAULT_FILE_FORM);
  EXPECT_EQ(config_to_compact(default_config()),
            R"({"backend":"lmStudio","endpoint":"http://localhost:1234","model":"",)"
            R"("hotkey":{"mods":["ctrl","alt"],"code":"KeyA"},"launchAtLogin":true,)"
            R"("language":"auto","theme":"system","onboarded":false,"version":2,)"
            R"("lastSource":null,"whatsappSelfName":null,)"
            R"("reminder":{"enabled":false,"time":"17:30"},)"
            R"("reminderHotkey":{"mods":["alt"],"code":"KeyR"},"simulatorMode":false})");
}

TEST(ConfigWriters, EveryFieldSurvivesARoundTrip) {
  Config config;
  config.backend = Backend::NineRouter;
  config.endpoint = "http://127.0.0.1:20128/v1";
  config.model = "qwen3:8b";
  config.hotkey = Hotkey{{"super", "shift"}, "Space"};
  config.launch_at_login = false;
  config.language = "vi";
  config.theme = Theme::Dark;
  config.onboarded = true;
  config.version = 4294967295u;
  config.last_source = "zalo";
  config.whatsapp_self_name = "Anna Lê";
  config.reminder = ReminderConfig{true, "08:15"};
  config.reminder_hotkey = Hotkey{{}, "F9"};
  config.simulator_mode = true;

  EXPECT_EQ(read_ok(config_to_file_form(config)), config);
  EXPECT_EQ(read_ok(config_to_compact(config)), config);
  // An empty list stays a list.
  EXPECT_THAT(config_to_compact(config), HasSubstr(R"("reminderHotkey":{"mods":[],"code":"F9"})"));
}

TEST(ConfigWriters, EscapeOnlyQuotesBackslashesAndControlCharacters) {
  Config config = defaults_with([](Config& c) { c.model = "q\"b\\s/\b\t\n\f\r\x01\x1f é→"; });
  EXPECT_THAT(config_to_compact(config),
              HasSubstr(R"("model":"q\"b\\s/\b\t\n\f\r\u0001\u001f é→")"));
  EXPECT_THAT(config_to_file_form(config),
              HasSubstr(R"(  "model": "q\"b\\s/\b\t\n\f\r\u0001\u001f é→",)"));
}

TEST(ConfigWriters, TextThatIsNotUtf8IsWrittenAsReplacementCharacters) {
  Config config = defaults_with([](Config& c) {
    c.model = "a\xff" "b";
    c.whatsapp_self_name = std::string("\xc3");
  });
  std::string file_form, compact;
  ASSERT_NO_THROW(file_form = config_to_file_form(config));
  ASSERT_NO_THROW(compact = config_to_compact(config));
  EXPECT_THAT(compact, HasSubstr("\"model\":\"a\uFFFDb\""));
  EXPECT_THAT(compact, HasSubstr("\"whatsappSelfName\":\"\uFFFD\""));
  EXPECT_EQ(read_ok(file_form).model, "a\uFFFDb");
}

// ---- Readers: shapes ----

TEST(ConfigReader, MissingKeysTakeTheirDefaultsButVersionReadsAsOne) {
  Config expected = defaults_with([](Config& c) { c.version = 1; });
  EXPECT_EQ(read_ok("{}"), expected);
  EXPECT_EQ(read_ok(" \t\r\n{}\n\r\t "), expected);
  EXPECT_EQ(read_ok(R"({"reminder": {}})"), expected);
  EXPECT_EQ(read_ok(R"({"reminder": {"time": "6:00"}})").reminder, (ReminderConfig{false, "6:00"}));
  EXPECT_EQ(read_ok(R"({"version": 2})"), default_config());
  EXPECT_EQ(read_ok(R"({"version": 0})").version, 0u);
  EXPECT_EQ(read_ok(DEFAULT_FILE_FORM), default_config());
}

TEST(ConfigReader, ArrayFormTakesValuesByPosition) {
  EXPECT_EQ(read_ok(R"(["ollama"])"), defaults_with([](Config& c) {
              c.backend = Backend::Ollama;
              c.version = 1;
            }));
  EXPECT_EQ(read_ok("[]").version, 1u);

  Config full = read_ok(R"(["nineRouter", "http://localhost:1", "m", [["alt"], "KeyB"], false,
      "de", "light", true, 2, "slack", null, [true], [["shift"], "KeyC"], true])");
  EXPECT_EQ(full.backend, Backend::NineRouter);
  EXPECT_EQ(full.hotkey, (Hotkey{{"alt"}, "KeyB"}));
  EXPECT_EQ(full.theme, Theme::Light);
  EXPECT_EQ(full.version, 2u);
  EXPECT_EQ(full.last_source, "slack");
  EXPECT_EQ(full.whatsapp_self_name, std::nullopt);
  EXPECT_EQ(full.reminder, (ReminderConfig{true, "17:30"}));
  EXPECT_EQ(full.reminder_hotkey, (Hotkey{{"shift"}, "KeyC"}));
  EXPECT_TRUE(full.simulator_mode);
}

TEST(ConfigReader, ArrayFormLengthErrors) {
  EXPECT_THAT(read_error(R"([ "ollama", "", "", {"mods": [], "code": "A"}, true, "", "system",
      false, 2, null, null, {}, {"mods": [], "code": "B"}, false, 1])"),
              HasSubstr("invalid length 15, expected struct Config with 14 elements"));
  EXPECT_THAT(read_error(R"({"hotkey": [["alt"]]})"),
              HasSubstr("invalid length 1, expected struct Hotkey with 2 elements"));
  EXPECT_THAT(read_error(R"({"hotkey": [["alt"], "KeyA", 3]})"),
              HasSubstr("invalid length 3, expected struct Hotkey with 2 elements"));
  EXPECT_THAT(read_error(R"({"reminder": [true, "1:00", 3]})"),
              HasSubstr("expected struct ReminderConfig with 2 elements"));
}

TEST(ConfigReader, UnknownKeysAreSkippedWhateverTheyHold) {
  Config config = read_ok(R"({
    "extra": {"nested": [1, {"deep": null}], "x": "y"},
    "model": "m",
    "extra": [true, false],
    "Model": 5,
    "hotkey": {"mods": ["alt"], "code": "KeyQ", "keyName": {"a": 1}},
    "reminder": {"enabled": true, "snooze": [1, 2]}
  })");
  EXPECT_EQ(config.model, "m");
  EXPECT_EQ(config.hotkey, (Hotkey{{"alt"}, "KeyQ"}));
  EXPECT_TRUE(config.reminder.enabled);
  std::string written = config_to_file_form(config);
  EXPECT_THAT(written, Not(HasSubstr("extra")));
  EXPECT_THAT(written, Not(HasSubstr("keyName")));
  EXPECT_THAT(written, Not(HasSubstr("snooze")));
}

TEST(ConfigReader, SkippedValuesMustStillBeWellFormedJson) {
  for (std::string_view text : {
           R"({"extra": [1,], "model": "m"})",
           R"({"extra": tru, "model": "m"})",
           R"({"extra": {"a" 1}, "model": "m"})",
           R"({"extra": "unterminated})",
           "{\"extra\": \"\xff\", \"model\": \"m\"}",
           R"({"model": "m"} trailing)",
           R"({"model": "m"}})",
       }) {
    read_error(text);
  }
}

TEST(ConfigReader, AKeyGivenTwiceFailsTheRecord) {
  EXPECT_EQ(read_error("{\"endpoint\": \"http://localhost:1\",\n"
                       " \"endpoint\": \"http://localhost:2\"}"),
            "duplicate field `endpoint` at line 2 column 2");
  EXPECT_THAT(read_error(R"({"hotkey": {"code": "KeyA", "mods": [], "code": "KeyB"}})"),
              HasSubstr("duplicate field `code`"));
  EXPECT_THAT(read_error(R"({"reminder": {"enabled": true, "enabled": true}})"),
              HasSubstr("duplicate field `enabled`"));
}

TEST(ConfigReader, AHotkeyNeedsBothFieldsModsFirst) {
  EXPECT_THAT(read_error(R"({"hotkey": {"code": "KeyA"}})"), HasSubstr("missing field `mods`"));
  EXPECT_THAT(read_error(R"({"reminderHotkey": {"mods": ["alt"]}})"),
              HasSubstr("missing field `code`"));
  EXPECT_THAT(read_error(R"({"hotkey": {}})"), HasSubstr("missing field `mods`"));
}

// ---- Readers: values ----

TEST(ConfigReader, AcceptedValueShapes) {
  EXPECT_EQ(read_ok(R"({"theme": {"dark": null}})").theme, Theme::Dark);
  EXPECT_EQ(read_ok(R"({"backend": {"ollama": null}})").backend, Backend::Ollama);
  EXPECT_EQ(read_ok(R"({"lastSource": null, "whatsappSelfName": null})").last_source, std::nullopt);
  EXPECT_EQ(read_ok(R"({"version": 4294967295})").version, 4294967295u);
  EXPECT_EQ(read_ok(R"({"endpoint": "\u0068ttp:\/\/x"})").endpoint, "http://x");
}

TEST(ConfigReader, WrongTypesFailTheWholeRecord) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"("config")", R"(invalid type: string "config", expected struct Config)"},
      {"5", "expected struct Config"},
      {"null", "invalid type: null, expected struct Config"},
      {"true", "expected struct Config"},
      {"", "EOF while parsing a value"},
      {R"({"theme": "Dark"})", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"backend": "lmstudio"})",
       "unknown variant `lmstudio`, expected one of `ollama`, `lmStudio`, `nineRouter`"},
      {R"({"theme": {"dark": 1}})", "expected unit variant"},
      {R"({"theme": {"dark": null, "light": null}})", "expected map with a single key"},
      {R"({"theme": 0})", "expected variant identifier"},
      {R"({"backend": null})", "expected variant identifier"},
      {R"({"version": 2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"version": -1})", "expected u32"},
      {R"({"version": "2"})", R"(invalid type: string "2", expected u32)"},
      {R"({"version": 4294967296})", "expected u32"},
      {R"({"endpoint": null})", "invalid type: null, expected a string"},
      {R"({"model": 5})", "expected a string"},
      {R"({"lastSource": 5})", "expected a string"},
      {R"({"whatsappSelfName": ["a"]})", "expected a string"},
      {R"({"launchAtLogin": "true"})", "expected a boolean"},
      {R"({"onboarded": 1})", "expected a boolean"},
      {R"({"simulatorMode": null})", "expected a boolean"},
      {R"({"hotkey": "Ctrl+Alt+A"})", "expected struct Hotkey"},
      {R"({"hotkey": {"mods": "ctrl", "code": "KeyA"}})", "expected a sequence"},
      {R"({"hotkey": {"mods": ["ctrl", 1], "code": "KeyA"}})", "expected a string"},
      {R"({"hotkey": {"mods": [], "code": null}})", "expected a string"},
      {R"({"reminder": "17:30"})", "expected struct ReminderConfig"},
      {R"({"reminder": {"enabled": "yes"}})", "expected a boolean"},
      {R"({"reminder": {"time": 1730}})", "expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(read_error(c.text), HasSubstr(c.error)) << c.text;
  }
}

TEST(ConfigReader, ReportsTheFirstProblemInTheTextWithItsPosition) {
  EXPECT_EQ(read_error("{\n  \"theme\": \"Dark\",\n  \"backend\": 5\n}"),
            "unknown variant `Dark`, expected one of `system`, `light`, `dark`"
            " at line 2 column 12");
  EXPECT_THAT(read_error("{\"backend\": 5, \"theme\": \"Dark\"}"),
              HasSubstr("expected variant identifier at line 1 column 13"));
  EXPECT_THAT(read_error(R"({"hotkey": {"code": 5}})"), HasSubstr("expected a string"));
}

// ---- Value readers ----

TEST(ConfigValueReader, ReadsParsedValuesWithTheSameRules) {
  nlohmann::json value = nlohmann::json::parse(R"({"backend": "ollama", "theme": {"light": null},
      "reminder": {"enabled": true}, "unknown": {"x": [1]}})");
  Result<Config> config = config_from_value(value);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->backend, Backend::Ollama);
  EXPECT_EQ(config->theme, Theme::Light);
  EXPECT_EQ(config->reminder, (ReminderConfig{true, "17:30"}));
  EXPECT_EQ(config->version, 1u);

  Result<Config> ordered = config_from_value(nlohmann::ordered_json::parse(DEFAULT_FILE_FORM));
  ASSERT_TRUE(ordered.ok()) << ordered.error();
  EXPECT_EQ(*ordered, default_config());

  Result<Config> wrong = config_from_value(nlohmann::json{{"launchAtLogin", "yes"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error(), HasSubstr("expected a boolean"));
  EXPECT_THAT(wrong.error(), Not(HasSubstr(" at line ")));
}

TEST(ConfigValueReader, ReadsAHotkey) {
  Result<Hotkey> hotkey =
      hotkey_from_value(nlohmann::json::parse(R"({"mods": ["super"], "code": "KeyK"})"));
  ASSERT_TRUE(hotkey.ok()) << hotkey.error();
  EXPECT_EQ(*hotkey, (Hotkey{{"super"}, "KeyK"}));
  EXPECT_EQ(*hotkey_from_value(nlohmann::ordered_json::parse(R"([["alt"], "KeyR"])")),
            default_reminder_hotkey());

  struct Case {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"code": "KeyA"})", "missing field `mods`"},
      {R"({"mods": []})", "missing field `code`"},
      {R"([["alt"]])", "invalid length 1, expected struct Hotkey with 2 elements"},
      {R"("Ctrl+A")", R"(invalid type: string "Ctrl+A", expected struct Hotkey)"},
      {R"({"mods": [1], "code": "KeyA"})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    Result<Hotkey> r = hotkey_from_value(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace talvex
