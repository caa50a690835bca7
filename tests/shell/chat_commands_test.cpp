// The chat-app commands and the model probe through the dispatcher, on the
// in-memory desktop and the virtual clock: what each answers, in which key
// order, and which bad inputs never reach a chat app.

#include "shell/chat_commands.hpp"

#include <memory>
#include <optional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "platform/fake/scene.hpp"
#include "shell/dispatcher.hpp"
#include "shell_fixture.hpp"
#include "support/script_server.hpp"
#include "channels/slack/slack_thread_scene.hpp"
#include "channels/whatsapp/whatsapp_scenes.hpp"

namespace talvex::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

platform::Scene scene_file(std::string_view name) {
  Result<platform::Scene> scene =
      platform::load_scene_file(std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop" / name);
  if (!scene) throw std::runtime_error(scene.error());
  return std::move(scene).value();
}

class ChatCommandsTest : public testing::ShellTest {
 protected:
  ChatCommandsTest() {
    add_states();
    shell.set_command_handler([this](platform::CommandCall c) {
      return dispatch_command(app, std::move(c));
    });
    load(platform::Scene{});
  }
  void load(platform::Scene scene) {
    desktop_scope.reset();
    desktop = std::make_unique<platform::FakeDesktop>(std::move(scene), clock);
    desktop_scope = std::make_unique<platform::ScopedProcessDesktop>(*desktop);
  }

  os::ScopedProcessClock clock_scope{clock};
  std::unique_ptr<platform::FakeDesktop> desktop;
  std::unique_ptr<platform::ScopedProcessDesktop> desktop_scope;
};

// Checks that come before any chat app is touched: the channel first, then
// the scope as text, then (for reads only) the channel's own scopes.
TEST_F(ChatCommandsTest, SelectionAndScopeFailuresTouchNoChatApp) {
  load(scene_file("slack_dm.json"));
  struct Case {
    std::string_view command;
    std::string args;
    std::string answer;
  } cases[] = {
      {"read_conversation", R"({"app":"Slack"})", "Unknown channel: Slack"},
      {"read_conversation", R"({"app":""})", "Unknown channel: "},
      {"read_conversation", R"({"app":"teams","scope":"nope"})", "Unknown channel: teams"},
      {"read_conversation", R"({"app":"whatsapp","scope":"Thread"})", "Unsupported scope: Thread"},
      {"read_conversation", R"({"app":"whatsapp","scope":"thread"})", "Unsupported scope: thread"},
      {"read_conversation", R"({"app":"zalo","scope":"channel"})", "Unsupported scope: channel"},
      {"read_conversation", R"({"app":"slack","scope":"entire"})", "Unsupported scope: entire"},
      {"read_conversation", R"({"app":"slack","scope":"focused_conversation"})",
       "Unsupported scope: focused_conversation"},
      {"read_conversation", R"({"app":"slack","scope":""})", "Unsupported scope: "},
      {"read_conversation", R"({"app":"sim","scope":"auto"})", "The Simulator is macOS-only."},
      {"insert_text", R"({"app":"Zalo","text":"hi"})", "Unknown channel: Zalo"},
      {"insert_text", R"({"app":"whatsapp","text":"hi","scope":"Thread"})",
       "Unsupported scope: Thread"},
      {"insert_text", R"({"app":"sim","text":"hi"})", "The Simulator is macOS-only."},
      {"channel_status", R"({"app":"slack "})", "Unknown channel: slack "},
      {"channel_status", R"({"app":"zalo"})", "Zalo status isn't supported on Windows yet."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.args),
              (platform::Answer{false, json::to_compact(json::Ordered(c.answer))}))
        << c.command << " " << c.args;
  }
  EXPECT_EQ(desktop->total_calls(), 0u);
  // Insertion holds no scope against the channel's own: "thread" reaches
  // WhatsApp's inserter, which finds no WhatsApp here.
  EXPECT_EQ(call("insert_text", R"({"app":"whatsapp","text":"hi","scope":"thread"})"),
            (platform::Answer{false, "\"WhatsApp isn't running, or its window couldn't be found. "
                                     "Open WhatsApp and focus a conversation, then try again.\""}));
  EXPECT_EQ(call("channel_status", R"({"app":"sim"})"),
            (platform::Answer{true, R"({"trusted":true,"running":true,"pid":null,)"
                                    R"("surface":"unknown","note":"","settingsUrl":""})"}));
}

TEST_F(ChatCommandsTest, ReadCutsAChannelReadToTodayAndInsertFillsTheBox) {
  load(scene_file("slack_dm.json"));
  platform::Answer read = call("read_conversation", R"({"app":"slack"})");
  ASSERT_TRUE(read.ok) << read.json;
  EXPECT_EQ(read.json,
            R"j({"trusted":true,"pid":5120,"conversation":"Bob (DM)","kind":null,"scope":"channel",)j"
            R"("messages":[{"author":"Bob","time":"Today at 9:00 AM",)"
            R"("text":"Can you send me the slides today?","is_self":false,"reactions":[]}],)"
            R"("note":"","coverage":{"found":true,"read":1,"total":null},"currentUser":null})");

  // The text goes to the channel as it came; the box's own newline is Slack's.
  platform::Answer inserted =
      call("insert_text", R"({"app":"slack","text":" Sure, sending now ","group":false})");
  EXPECT_EQ(inserted, (platform::Answer{true, R"({"inserted":true,"copied":false,"note":""})"}));
  EXPECT_EQ(desktop->value_of(u"composer"), u" Sure, sending now \n");
}

TEST_F(ChatCommandsTest, ReadThreadFullStreamsProgressAndAnswersSortedKeys) {
  load(slack_test::thread_scene(slack_test::ThreadModel{.rows = 30, .page = 12}));
  const std::uint64_t generation = app.states.generation->begin();
  platform::Answer answer =
      call("read_thread_full", fmt::format(R"({{"generation":{},"target":"sim",)"
                                           R"("onProgress":{{"__channel__":7}}}})",
                                           generation));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(answer.json, StartsWith(R"({"conversation":)"));
  EXPECT_THAT(answer.json, HasSubstr(R"("coverage":{"found":true,"read":30,"total":null},)"
                                     R"("currentUser":null,"kind":null,"messages":[{"author":"Lan",)"
                                     R"("is_self":false,"reactions":[],"text":"message number 0",)"
                                     R"("time":"9:00 AM"})"));
  EXPECT_THAT(answer.json, HasSubstr(R"(],"note":"","pid":)"));
  EXPECT_THAT(answer.json, HasSubstr(R"(,"scope":"thread","trusted":true})"));

  const std::vector<std::string> progress = shell.channel_messages("main", 7);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_THAT(progress.front(), StartsWith(R"({"phase":"rewind","read":)"));
  EXPECT_EQ(progress.back(), R"({"phase":"done","read":30,"total":null})");
}

TEST_F(ChatCommandsTest, ReadThreadFullWithAStaleGenerationOnlyLooks) {
  load(slack_test::thread_scene(slack_test::ThreadModel{.rows = 30, .page = 12}));
  app.states.generation->begin();
  platform::Answer answer = call("read_thread_full", R"({"generation":0,"onProgress":{"__channel__":3}})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(shell.channel_messages("main", 3),
              ElementsAre(R"({"phase":"done","read":12,"total":null})"));
  std::size_t wheels = 0;
  for (const platform::InputEvent& e : desktop->input()) {
    wheels += e.kind == platform::InputEvent::Kind::wheel;
  }
  EXPECT_EQ(wheels, 0u);

  load(platform::Scene{});
  EXPECT_EQ(call("read_thread_full", R"({"generation":1,"onProgress":{"__channel__":4}})"),
            (platform::Answer{false, "\"Slack isn't running (or its window is hidden) \u2014 open "
                                     "Slack and try again.\""}));
  EXPECT_THAT(shell.channel_messages("main", 4), IsEmpty());
}

// `cancel_generation` during the read: the reader stops at its next pass,
// still sends "done" and answers what it has.
TEST_F(ChatCommandsTest, ReadThreadFullCancelledMidwayAnswersWhatItHas) {
  load(slack_test::thread_scene(slack_test::ThreadModel{.rows = 60, .page = 12}));
  const std::uint64_t generation = app.states.generation->begin();
  clock.schedule(clock.elapsed() + std::chrono::milliseconds(1),
                 [this] { EXPECT_EQ(call("cancel_generation").json, "null"); });
  platform::Answer answer = call(
      "read_thread_full",
      fmt::format(R"({{"generation":{},"onProgress":{{"__channel__":8}}}})", generation));
  ASSERT_TRUE(answer.ok) << answer.json;
  const nlohmann::json read = nlohmann::json::parse(answer.json);
  const std::size_t collected = read["messages"].size();
  EXPECT_LT(collected, 60u);
  const std::vector<std::string> progress = shell.channel_messages("main", 8);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), fmt::format(R"({{"phase":"done","read":{},"total":null}})", collected));
  ASSERT_EQ(progress.size(), 2u) << "no pass after the one the cancel came in";
  EXPECT_THAT(progress.front(), StartsWith(R"({"phase":"rewind",)"));
}

platform::SceneNode profile_pane(const std::vector<std::string>& texts) {
  using talvex::testing::wa_node;
  platform::SceneNode p =
      wa_node("Group", {}, {wa_node("Group", {}, {wa_node("Button", "photo", {wa_node("Image")})})});
  for (const std::string& t : texts) p.children.push_back(wa_node("Text", t));
  return p;
}

TEST_F(ChatCommandsTest, CaptureWhatsappNameStoresItOrAnswersACode) {
  EXPECT_EQ(call("capture_whatsapp_name"), (platform::Answer{false, "\"not_running\""}));
  EXPECT_FALSE(config_text().has_value());

  load(talvex::testing::wa_scene(
      {profile_pane({"Minh", "Phone", "+84 912 345 678", "About", "Available"})}));
  EXPECT_EQ(call("capture_whatsapp_name"), (platform::Answer{true, "\"Minh\""}));
  EXPECT_EQ(load_app_config(app.handle).whatsapp_self_name, "Minh");
  EXPECT_THAT(call("load_config").json, HasSubstr(R"("whatsappSelfName":"Minh")"));

  // An endpoint edited by hand to another host: the name is not stored.
  Config hand_edited = default_config();
  hand_edited.endpoint = "http://192.168.1.5:1234";
  write_config(hand_edited);
  const std::string stored = *config_text();
  install_app_logger();
  clear_logs();
  EXPECT_EQ(call("capture_whatsapp_name"), (platform::Answer{false, "\"write_failed\""}));
  EXPECT_EQ(*config_text(), stored);
  std::vector<std::string> records;
  for (const LogRecord& r : collect_all_log_records()) records.push_back(r.level + " " + r.msg);
  EXPECT_THAT(records, ElementsAre("WARN whatsapp self-name config write failed: endpoint must be "
                                   "localhost: http://192.168.1.5:1234"));
}

TEST_F(ChatCommandsTest, AiHealthProbesTheGivenEndpoint) {
  EXPECT_EQ(call("ai_health", R"({"endpoint":"http://example.com:11434"})"),
            (platform::Answer{true, R"({"connected":false,"models":[],)"
                                    R"j("error":"endpoint must be localhost (127.0.0.1 / localhost)"})j"}));
  talvex::testing::ScriptServer server([](const talvex::testing::RecordedRequest&) {
    return talvex::testing::Script{talvex::testing::step::send(talvex::testing::http_response(
        200, "OK", "application/json", R"({"data":[{"id":"qwen3"},{"id":"llama3"}]})"))};
  });
  EXPECT_EQ(call("ai_health", fmt::format(R"({{"endpoint":"{}/"}})", server.endpoint())),
            (platform::Answer{true, R"({"connected":true,"models":["qwen3","llama3"],"error":null})"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/models");
  EXPECT_FALSE(call("ai_health", "{}").ok);
}

// A work item that throws is answered with the command's join error.
TEST(WorkItem, AFailureThatEscapesIsTheJoinError) {
  Result<std::string> answer = run_work_item("insert_text", []() -> Result<std::string> {
    throw std::runtime_error("the pool thread went away");
  });
  EXPECT_EQ(answer.error(), "insert_text join error: the pool thread went away");
  EXPECT_EQ(*run_work_item("channel_status", [] { return Result<std::string>("null"); }), "null");
}

}  // namespace
}  // namespace talvex::shell
