// The popup's road end to end, as the page walks it: a Slack DM in front on
// the in-memory desktop, the popup hotkey, the detected source, the read,
// a draft from the scripted model server streamed into the page's channel,
// and the chosen option inserted into Slack's message box.

#include <chrono>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "platform/fake/scene.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"
#include "shell_fixture.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace talvex::shell {
namespace {

namespace ts = talvex::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class PopupRoadTest : public testing::ShellTest {
 protected:
  PopupRoadTest() {
    Result<platform::Scene> scene = platform::load_scene_file(
        std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop" / "slack_dm.json");
    EXPECT_TRUE(scene) << scene.error();
    desktop = std::make_unique<platform::FakeDesktop>(std::move(scene).value(), clock);
    desktop_scope = std::make_unique<platform::ScopedProcessDesktop>(*desktop);
  }

  os::ScopedProcessClock clock_scope{clock};
  std::unique_ptr<platform::FakeDesktop> desktop;
  std::unique_ptr<platform::ScopedProcessDesktop> desktop_scope;
};

TEST_F(PopupRoadTest, HotkeyReadDraftStreamedAndInserted) {
  ts::ScriptServer server(ts::Script{
      ts::step::send(ts::sse_head()), ts::step::send(ts::data_event("OPTION:concise|Sending ")),
      ts::step::send(ts::data_event("now.\nOPTION:detailed|Sure, the slides are on the way.\n")),
      ts::step::send(ts::data_event("OPTION:clarifying|Which version?")),
      ts::step::send("data: [DONE]\n\n")});
  Config config = onboarded();
  config.endpoint = server.endpoint();
  config.model = "qwen3";
  write_config(config);
  ASSERT_EQ(run(app), 0);

  ASSERT_TRUE(shell.press_shortcut(testing::CTRL_ALT_A));
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_EQ(shell.deliveries("main"),
            (std::vector<platform::Delivery>{{"popup-shown", R"({"trigger":"hotkey"})"}}));
  EXPECT_EQ(call("get_detected_source").json, "\"slack\"");

  platform::Answer read = call("read_conversation", R"({"app":"slack","scope":"auto"})");
  ASSERT_TRUE(read.ok) << read.json;
  const nlohmann::json conversation = nlohmann::json::parse(read.json);
  EXPECT_EQ(conversation["conversation"], "Bob (DM)");

  const std::string generation = call("begin_generation").json;
  nlohmann::ordered_json args = {
      {"generation", std::stoull(generation)}, {"endpoint", config.endpoint},
      {"model", config.model}, {"action", "draft"}, {"messages", conversation["messages"]},
      {"scope", conversation["scope"]}, {"language", "auto"}, {"onChunk", {{"__channel__", 9}}}};
  platform::Answer draft = call("ai_action", args.dump());
  const std::string reply =
      "OPTION:concise|Sending now.\nOPTION:detailed|Sure, the slides are on the way.\n"
      "OPTION:clarifying|Which version?";
  EXPECT_EQ(draft, (platform::Answer{true, nlohmann::json(reply).dump()}));
  EXPECT_THAT(shell.channel_messages("main", 9),
              ElementsAre(R"("OPTION:concise|Sending ")",
                          R"("now.\nOPTION:detailed|Sure, the slides are on the way.\n")",
                          R"("OPTION:clarifying|Which version?")"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/chat/completions");
  EXPECT_THAT(server.requests()[0].body, HasSubstr("Can you send me the slides today?"));
  EXPECT_THAT(server.requests()[0].body, HasSubstr(R"("model":"qwen3")"));

  platform::Answer inserted =
      call("insert_text", R"({"app":"slack","text":"Sending now.","scope":"channel"})");
  EXPECT_EQ(inserted, (platform::Answer{true, R"({"inserted":true,"copied":false,"note":""})"}));
  EXPECT_EQ(desktop->value_of(u"composer"), u"Sending now.\n");
}

// A draft whose generation went stale before its first piece answers the
// text so far, empty, and sends nothing on the channel.
TEST_F(PopupRoadTest, ACancelledGenerationEndsTheDraftWithoutPieces) {
  ts::ScriptServer server(ts::Script{ts::step::send(ts::sse_head()),
                                     ts::step::send(ts::data_event("never shown"))});
  add_states();
  shell.set_command_handler([this](platform::CommandCall c) {
    return dispatch_command(app, std::move(c));
  });
  const std::string generation = call("begin_generation").json;
  EXPECT_EQ(call("cancel_generation").json, "null");
  nlohmann::ordered_json args = {
      {"generation", std::stoull(generation)}, {"endpoint", server.endpoint()}, {"model", "m"},
      {"action", "evaluate"}, {"messages", nlohmann::json::array({{{"author", "Bob"}, {"time", ""}, {"text", "hi"}}})},
      {"scope", "entire"}, {"onChunk", {{"__channel__", 2}}}};
  EXPECT_EQ(call("ai_action", args.dump()), (platform::Answer{true, "\"\""}));
  EXPECT_THAT(shell.channel_messages("main", 2), IsEmpty());
}

// A model that thinks first: the channel carries a sign of life for its
// thoughts (never their text), then the reply's pieces; the answer is the
// reply alone.
TEST_F(PopupRoadTest, AThinkingModelSignsItsThoughtsOnTheChannel) {
  const auto event = [](const nlohmann::json& delta, const char* finish = nullptr) {
    nlohmann::json choice = {{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}};
    if (finish) choice["finish_reason"] = finish;
    return "data: " + nlohmann::json{{"choices", {choice}}}.dump() + "\n\n";
  };
  ts::ScriptServer server(ts::Script{
      ts::step::send(ts::sse_head() + event({{"role", "assistant"}, {"content", ""}, {"reasoning", "Bob wants"}})),
      ts::step::pause(std::chrono::milliseconds(30)), ts::step::send(event({{"content", "OPTION:concise|On it."}})),
      ts::step::pause(std::chrono::milliseconds(10)),
      ts::step::send(event(nlohmann::json::object(), "stop") + "data: [DONE]\n\n")});
  add_states();
  shell.set_command_handler([this](platform::CommandCall c) {
    return dispatch_command(app, std::move(c));
  });
  const std::string generation = call("begin_generation").json;
  nlohmann::ordered_json args = {
      {"generation", std::stoull(generation)}, {"endpoint", server.endpoint()}, {"model", "qwen3"},
      {"action", "draft"}, {"messages", nlohmann::json::array({{{"author", "Bob"}, {"time", ""}, {"text", "hi"}}})},
      {"scope", "entire"}, {"onChunk", {{"__channel__", 3}}}};
  EXPECT_EQ(call("ai_action", args.dump()), (platform::Answer{true, R"("OPTION:concise|On it.")"}));
  EXPECT_THAT(shell.channel_messages("main", 3),
              ElementsAre(R"({"thinking":true})", R"("OPTION:concise|On it.")"));
}

// The program ends while a draft streams on a thread of its own and the
// server has gone silent: the end makes the generation stale, waits for the
// call to answer what it had, and only then lets the application go.
TEST(ProgramEnd, WaitsForADraftInFlightAfterMakingItStale) {
  ts::ScriptServer server(ts::Script{ts::step::send(ts::sse_head()),
                                     ts::step::send(ts::data_event("OPTION:concise|On it")),
                                     ts::step::hold(std::chrono::seconds(60))});
  ts::TempDir dir;
  platform::FakeShell shell;
  platform::FakeClock clock;
  ThreadTasks threads;
  std::size_t call = 0;
  {
    App app(platform::AppHandle(os::AppDirs::rooted_at(dir.path()), shell), clock, threads);
    app.states.generation = std::make_shared<GenerationCounter>();
    shell.set_command_handler([&app](platform::CommandCall c) {
      return dispatch_command(app, std::move(c));
    });
    nlohmann::ordered_json args = {
        {"generation", app.states.generation->begin()}, {"endpoint", server.endpoint()},
        {"model", "m"}, {"action", "draft"},
        {"messages", nlohmann::json::array({{{"author", "Bob"}, {"time", ""}, {"text", "hi"}}})},
        {"scope", "entire"}, {"onChunk", {{"__channel__", 5}}}};
    call = shell.invoke("main", "ai_action", args.dump());
    while (shell.channel_messages("main", 5).empty()) std::this_thread::yield();
    EXPECT_FALSE(shell.answer(call).has_value());
  }
  EXPECT_EQ(shell.answer(call), (platform::Answer{true, R"("OPTION:concise|On it")"}));
  EXPECT_EQ(server.wait_for_hangup(), 1u) << "the call closed its connection";
}

}  // namespace
}  // namespace talvex::shell
