#include "shell/dispatcher.hpp"

#include <filesystem>

#include <gmock/gmock.h>

#include "base/echo.hpp"
#include "channels/registry.hpp"
#include "os/process.hpp"
#include "shell/startup.hpp"
#include "shell_fixture.hpp"

namespace talvex::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ShellTest;

class DispatcherTest : public ShellTest {
 protected:
  DispatcherTest() {
    add_states();
    shell.set_command_handler([this](platform::CommandCall c) {
      return dispatch_command(app, std::move(c));
    });
  }
};

std::string arg_error(std::string_view command, std::string_view key) {
  return fmt::format("\"invalid args `{}` for command `{}`: ", key, command);
}

TEST_F(DispatcherTest, NamesMatchWholeAndByteForByte) {
  EXPECT_EQ(command_names().size(), 35u);
  for (std::string_view name : {"Greet", "greet ", " greet", "gree", "greet_", "plugin:opener|open"}) {
    platform::Answer a = call(name, R"({"name":"x"})");
    EXPECT_EQ(a, (platform::Answer{false, platform::command_not_found(name)})) << name;
  }
  EXPECT_EQ(call("greet", R"({"name":"Lan"})"),
            (platform::Answer{true, "\"Hello, Lan! You've been greeted from the backend!\""}));
}

// Only the program's own pages may call commands; nothing runs for another.
TEST_F(DispatcherTest, RefusesCallsFromAnotherOrigin) {
  std::size_t index = shell.invoke("main", "begin_generation", "{}", "https://evil.example");
  EXPECT_EQ(shell.answer(index),
            (platform::Answer{false, "\"command begin_generation refused: the calling page is not "
                                     "one of the program's own\""}));
  EXPECT_EQ(app.states.generation->current(), 0u);
  index = shell.invoke("main", "greet", R"({"name":"x"})", "talvex://localhost.evil");
  EXPECT_FALSE(shell.answer(index)->ok);
  EXPECT_TRUE(call("begin_generation").ok);
}

TEST_F(DispatcherTest, NavigationStaysWithinTheProgramsOrigin) {
  const std::string origin = "talvex://localhost";
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"talvex://localhost", true},         {"talvex://localhost/index.html", true},
      {"talvex://localhost?x=1", true},     {"talvex://localhost#settings", true},
      {"talvex://localhost.evil/", false},  {"https://example.com/", false},
      {"talvex://localhos", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(navigation_allowed(c.url, origin), c.allowed) << c.url;
}

TEST_F(DispatcherTest, DecodesEachArgumentKindAndRefusesTheWrongOnes) {
  struct Case {
    std::string_view command;
    std::string args;
    bool ok;
    std::string answer_start;  // of the answer's JSON
  } cases[] = {
      // whole numbers
      {"get_logs_since", R"({"after":0})", true, "["},
      {"get_logs_since", R"({"after":18446744073709551615})", true, "[]"},
      {"get_logs_since", R"({"after":-1})", false, arg_error("get_logs_since", "after")},
      {"get_logs_since", R"({"after":1.5})", false, arg_error("get_logs_since", "after")},
      {"get_logs_since", R"({"after":1e3})", false, arg_error("get_logs_since", "after")},
      {"get_logs_since", R"({"after":18446744073709551616})", false,
       arg_error("get_logs_since", "after")},
      {"get_logs_since", R"({"after":"1"})", false, arg_error("get_logs_since", "after")},
      {"get_logs_since", R"({"after":null})", false, arg_error("get_logs_since", "after")},
      {"get_logs_since", R"({})", false, arg_error("get_logs_since", "after")},
      {"complete_reminder", R"({"id":"3"})", false, arg_error("complete_reminder", "id")},
      // text and optional text
      {"greet", R"({"name":5})", false, arg_error("greet", "name")},
      {"greet", R"({"name":null})", false, arg_error("greet", "name")},
      {"set_last_source", R"({"source":"Slack"})", false, "\"unknown source: Slack\""},
      // (an absent or null scope is "auto", which the Simulator takes before it refuses)
      {"read_conversation", R"({"app":"sim"})", false, "\"The Simulator is macOS-only.\""},
      {"read_conversation", R"({"app":"sim","scope":null})", false,
       "\"The Simulator is macOS-only.\""},
      {"read_conversation", R"({"app":"sim","scope":""})", false, "\"Unsupported scope: \""},
      {"read_conversation", R"({"app":"slack","scope":7})", false,
       arg_error("read_conversation", "scope")},
      {"read_thread_full", R"({"generation":1,"target":3,"onProgress":{"__channel__":1}})", false,
       arg_error("read_thread_full", "target")},
      {"read_thread_full", R"({"generation":-1,"onProgress":{"__channel__":1}})", false,
       arg_error("read_thread_full", "generation")},
      {"read_thread_full", R"({"generation":1.5,"onProgress":{"__channel__":1}})", false,
       arg_error("read_thread_full", "generation")},
      // the first missing key in the table's order is the one named
      {"insert_text", R"({"scope":"auto"})", false, arg_error("insert_text", "app")},
      {"insert_text", R"({"app":"slack"})", false, arg_error("insert_text", "text")},
      // optional boolean
      {"insert_text", R"({"app":"sim","text":"hi","group":null})", false,
       "\"The Simulator is macOS-only.\""},
      {"insert_text", R"({"app":"zalo","text":"hi","group":"yes"})", false,
       arg_error("insert_text", "group")},
      // streaming channels
      {"read_thread_full", R"({"generation":1})", false, arg_error("read_thread_full", "onProgress")},
      {"read_thread_full", R"({"generation":1,"onProgress":5})", false,
       arg_error("read_thread_full", "onProgress")},
      // messages: required, and every element a whole Message
      {"ai_action",
       R"({"generation":1,"endpoint":"http://example.com","model":"m","action":"draft","messages":[],"onChunk":{"__channel__":2}})",
       false, arg_error("ai_action", "scope")},
      {"ai_action",
       R"({"generation":1,"endpoint":"http://example.com","model":"m","action":"draft","messages":[{"author":"a"}],"scope":"auto","onChunk":{"__channel__":2}})",
       false, arg_error("ai_action", "messages")},
      {"ai_action",
       R"({"generation":1,"endpoint":"http://example.com","model":"m","action":"draft","messages":[{"author":"a","time":"t","text":"x"}],"scope":"auto","onChunk":{"__channel__":2}})",
       false, "\"endpoint must be localhost (127.0.0.1 / localhost)\""},
      // Hotkey records: both keys, the right types
      {"rebind_hotkey", R"({"hotkey":{"mods":["ctrl"]}})", false, arg_error("rebind_hotkey", "hotkey")},
      {"rebind_hotkey", R"({"hotkey":{"mods":"ctrl","code":"KeyA"}})", false,
       arg_error("rebind_hotkey", "hotkey")},
      {"rebind_hotkey", R"({"hotkey":{"mods":["Ctrl"],"code":"KeyA"}})", false,
       "\"unknown modifier: Ctrl\""},
      // Config: the wrong type of a value
      {"save_config", R"({"config":{"onboarded":"yes"}})", false, arg_error("save_config", "config")},
      {"save_config", R"({"config":null})", false, arg_error("save_config", "config")},
      {"save_config", R"({"config":5})", false, arg_error("save_config", "config")},
      {"save_config", R"({"config":{"hotkey":{"mods":["ctrl"]}}})", false,
       arg_error("save_config", "config")},
      {"save_config", R"({"config":{"reminder":{"enabled":"no"}}})", false,
       arg_error("save_config", "config")},
      // the argument object itself
      {"greet", R"([1])", false, arg_error("greet", "name")},
      // (text that is not JSON as a whole is no argument's fault)
      {"greet", R"({"name":"a",)", false, "\"the arguments of `greet` are not valid JSON: "},
      // extra keys are ignored
      {"channel_status", R"({"app":"slack","scope":"thread"})", true,
       R"({"trusted":true,"running":true,"pid":null,"surface":"unknown","note":"","settingsUrl":""})"},
      {"is_windows", R"({"anything":[1,2]})", true, "true"},
  };
  for (const Case& c : cases) {
    platform::Answer a = call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args << " -> " << a.json;
    EXPECT_THAT(a.json, StartsWith(c.answer_start)) << c.command << " " << c.args;
  }
}

// A bad value of megabytes gives an error of a line: every text that
// quotes what the page sent quotes a short prefix of it.
TEST_F(DispatcherTest, ErrorTextsQuoteAShortPrefixOfABadValue) {
  const std::string big(1024 * 1024, 'x');
  const std::string cut = std::string(ECHO_LIMIT, 'x') + "\u2026";
  const std::string digits(1024 * 1024, '7');
  const std::string cut_digits = std::string(ECHO_LIMIT, '7') + "\u2026";
  auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  struct Case {
    std::string_view command;
    std::string args;
    std::string answer;  // the error text
  } cases[] = {
      {"set_last_source", R"({"source":")" + big + "\"}", "unknown source: " + cut},
      {"rebind_hotkey", R"({"hotkey":{"mods":[")" + big + R"("],"code":"KeyA"}})",
       "unknown modifier: " + cut},
      {"rebind_hotkey", R"({"hotkey":{"mods":["ctrl"],"code":")" + big + "\"}}",
       "unknown key: " + cut},
      {"read_conversation", R"({"app":")" + big + "\"}", "Unknown channel: " + cut},
      {"read_conversation", R"({"app":"slack","scope":")" + big + "\"}",
       "Unsupported scope: " + cut},
      {"save_config", R"({"config":{"endpoint":"http://)" + big + "\"}}",
       "endpoint must be localhost: http://" + std::string(ECHO_LIMIT - 7, 'x') + "\u2026"},
      {"save_config", R"({"config":{"reminder":{"enabled":true,"time":")" + big + "\"}}}",
       "invalid reminder time: " + cut},
      {"greet", R"({"name":)" + digits + "}",
       "invalid args `name` for command `greet`: invalid type: integer `" + cut_digits +
           "`, expected a string at line 1 column 9"},
      {"greet", R"({"name":")" + big + "\"}",
       "Hello, " + big + "! You've been greeted from the backend!"},
  };
  for (const Case& c : cases) {
    platform::Answer a = call(c.command, c.args);
    EXPECT_EQ(a.json, quoted(c.answer)) << c.command << " " << c.args.substr(0, 60);
  }
  // The theme is named among the names it may be.
  platform::Answer theme = call("save_config", R"({"config":{"theme":")" + big + "\"}}");
  EXPECT_THAT(theme.json, StartsWith(arg_error("save_config", "config") + "unknown variant `" + cut +
                                     "`, expected one of `system`, `light`, `dark`"));
  // An unknown command is named the same way.
  EXPECT_EQ(call(big), (platform::Answer{false, quoted("Command " + cut + " not found")}));
  EXPECT_FALSE(config_text().has_value());
}

// Text that does not parse as a whole is said to, instead of blaming the
// first argument for it.
TEST_F(DispatcherTest, ArgumentsThatAreNotJsonAreSaidToBe) {
  const std::string bad_model =
      R"({"generation":1,"endpoint":"http://localhost:1","model":")" "\xff" R"(","action":"draft",)"
      R"("messages":[],"scope":"auto","onChunk":{"__channel__":2}})";
  for (const std::string& args : {bad_model, std::string(R"({"generation":1)")}) {
    platform::Answer a = call("ai_action", args);
    EXPECT_FALSE(a.ok);
    EXPECT_THAT(a.json, StartsWith("\"the arguments of `ai_action` are not valid JSON: ")) << args;
    EXPECT_THAT(a.json, EndsWith("\"")) << args;
  }
  EXPECT_THAT(call("ai_action", "[1]").json, StartsWith(arg_error("ai_action", "generation")));
}

TEST_F(DispatcherTest, GenerationsAndTheDetectedSource) {
  EXPECT_EQ(call("begin_generation").json, "1");
  EXPECT_EQ(call("begin_generation").json, "2");
  EXPECT_EQ(call("cancel_generation").json, "null");
  EXPECT_EQ(call("begin_generation").json, "4");

  app.states.detected->replace("slack");
  EXPECT_EQ(call("get_detected_source").json, "\"slack\"");
  EXPECT_EQ(call("get_detected_source").json, "null");
}

TEST_F(DispatcherTest, MissingStateIsRefusedBeforeTheBody) {
  app.states.generation.reset();
  platform::Answer a = call("begin_generation");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"state GenerationCounter is missing for command `begin_generation`\"");
}

TEST_F(DispatcherTest, ConfigurationCommands) {
  EXPECT_EQ(call("load_config").json, config_to_compact(default_config()));
  EXPECT_TRUE(call("set_last_source", R"({"source":"sim"})").ok);
  EXPECT_EQ(load_app_config(app.handle).last_source, "sim");

  // A record from the page with keys left out takes their defaults and is of
  // this version.
  EXPECT_TRUE(call("save_config", R"({"config":{"model":"llama","unknown":1}})").ok);
  Config expected = default_config();
  expected.model = "llama";
  EXPECT_EQ(load_app_config(app.handle), expected);

  platform::Answer channels = call("list_channels");
  EXPECT_THAT(channels.json, StartsWith(R"([{"id":"slack","displayName":"Slack","scopes":)"));
  EXPECT_THAT(channels.json, HasSubstr(R"({"id":"sim","displayName":"Simulator")"));
  EXPECT_EQ(channels.json, list_channels_text());
}

TEST_F(DispatcherTest, LogCommandsAnswerRecordsInKeyOrder) {
  clear_logs();
  LOG_BUFFER.append(LogRecord{41, "2026-01-01T00:00:00+00:00", "WARN", "t", "m"});
  LOG_BUFFER.append(LogRecord{42, "2026-01-01T00:00:01+00:00", "ERROR", "t", "n"});
  EXPECT_EQ(call("get_logs_since", R"({"after":41})").json,
            R"([{"seq":42,"ts":"2026-01-01T00:00:01+00:00","level":"ERROR","target":"t","msg":"n"}])");
  EXPECT_THAT(call("get_logs").json, StartsWith(R"([{"seq":41,)"));
  EXPECT_EQ(call("clear_logs").json, "null");
  EXPECT_EQ(call("get_logs").json, "[]");
}

TEST_F(DispatcherTest, OpenNotificationSettingsAnswersNullWhenItCannotStart) {
  // The settings page is asked of explorer; its failure is only logged.
  EXPECT_EQ(call("open_notification_settings"), (platform::Answer{true, "null"}));
#ifdef _WIN32
  // By its full path in the Windows folder, never one found elsewhere.
  const std::string explorer = os::system_program("explorer").value();
  EXPECT_TRUE(std::filesystem::path(explorer).is_absolute()) << explorer;
  EXPECT_THAT(explorer, EndsWith("\\explorer.exe"));
#else
  const std::string explorer = "explorer";
#endif
  EXPECT_THAT(started_programs, ElementsAre(explorer + " ms-settings:notifications"));
}

// From the page: whatever arrives, every command answers once, with an
// argument error or its own text, and nothing is stored.
TEST_F(DispatcherTest, BadInputNeverCrashesAndStoresNothing) {
  // Each argument object below that carries it holds 10 MB of text in all.
  const std::string large(10 * 1024 * 1024 / 22, 'x');
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  const std::vector<std::string> values = {
      "null", "-1", "1.5", "18446744073709551616", "true", "\"" + large + "\"", deep,
      R"([[["nested",{"d":null}]]])",
  };
  // (An object with unknown keys is a whole record for `save_config`, whose
  // unknown keys are ignored: the tables above cover objects per kind.)
  std::vector<std::string> arguments = {
      "{}", "[]", "\"\xff\xfe\"", "{\"name\":\"\xc3\x28\"}", deep, "{" + std::string(50, ' '),
      "{\"name\":\"" + std::string(10 * 1024 * 1024, 'n') + "\"}"};
  const std::vector<std::string_view> keys = {"name",   "config", "hotkey",   "source", "app",
                                              "scope",  "generation", "target", "onProgress",
                                              "text",   "group",  "endpoint", "model",  "action",
                                              "messages", "after", "id",      "title",  "body",
                                              "viewLabel", "onChunk", "input"};
  for (const std::string& v : values) {
    std::string object = "{";
    for (std::string_view k : keys) object += fmt::format("\"{}\":{},", k, v);
    object.back() = '}';
    arguments.push_back(std::move(object));
  }
  for (std::string_view name : command_names()) {
    // These act on the windows or the system by design and take no arguments.
    if (name == "open_onboarding" || name == "open_notification_settings") continue;
    for (const std::string& args : arguments) {
      platform::Answer a = call(name, args);
      if (a.ok && name == "ai_health") {
        // Any text is an endpoint to probe; none of these is local.
        EXPECT_THAT(a.json, StartsWith(R"({"connected":false,"models":[],"error":)")) << args;
      } else if (a.ok) {
        // Only commands that take no argument, or any text (greet), may succeed.
        EXPECT_TRUE(name == "greet" || name == "is_windows" || name == "ax_permission" || name == "load_config" ||
                    name == "list_channels" || name == "begin_generation" ||
                    name == "cancel_generation" || name == "get_detected_source" ||
                    name == "get_logs" || name == "clear_logs" || name == "open_settings" ||
                    name == "open_accessibility_settings")
            << name;
      }
    }
  }
  EXPECT_FALSE(config_text().has_value());
  EXPECT_TRUE(shell.registered_shortcuts().empty());
}

}  // namespace
}  // namespace talvex::shell
