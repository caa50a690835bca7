// The demonstration (scripts/demo): its model server through the program's
// own client and parsers, and its scenes through the real readers and
// inserters. What the demonstration shows must be what the program reads.
#include "demo/demo_answers.hpp"
#include "demo/demo_server.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai.hpp"
#include "ai/ai_action.hpp"
#include "ai/ai_transcript.hpp"
#include "channels/registry.hpp"
#include "platform/desktop.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "platform/fake/scene.hpp"
#include "reminders/action_detect.hpp"
#include "support/command_output.hpp"

namespace talvex::demo {
namespace {

using namespace std::chrono_literals;

struct SceneCase {
  const char* file;
  const char* channel;
  std::size_t messages;  // in the read of the default scope
  const char* author;        // of the first message read
  const char* conversation;  // the name the popup's header shows
  const char* composer;      // the message box's automation id
  const char* knows;         // a word of this scene's own answers
};

const SceneCase SCENES[] = {
    {"slack.json", "slack", 6, "Tom Becker", "launch (Channel)", "composer", "3pm"},
    {"zalo.json", "zalo", 4, "Lan", "Dự án Mùa Hè", "richInput-1", "slide"},
    {"whatsapp.json", "whatsapp", 4, "Marco Rossi", "Marco Rossi", "composer", "Sara"},
};

// A scene's desktop in the process's place, on a clock of its own.
struct SceneDesktop {
  explicit SceneDesktop(const char* file)
      : desktop(load(file), clock), use_desktop(desktop), use_clock(clock) {}
  static platform::Scene load(const char* file) {
    Result<platform::Scene> scene = platform::load_scene_file(std::string(TALVEX_DEMO_SCENES_DIR) + "/" + file);
    if (!scene) throw std::runtime_error(scene.error());
    return std::move(*scene);
  }
  platform::FakeClock clock;
  platform::FakeDesktop desktop;
  platform::ScopedProcessDesktop use_desktop;
  os::ScopedProcessClock use_clock;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

TEST(DemoScenes, EachAppReadsARealConversationAndTakesAnInsertion) {
  for (const SceneCase& c : SCENES) {
    SCOPED_TRACE(c.file);
    SceneDesktop scene(c.file);
    const Channel* channel = channel_by_id(c.channel);
    ASSERT_NE(channel, nullptr);
    ChannelResult<ConversationRead> read = channel->read(channel->info().defaultScope);
    ASSERT_TRUE(read) << channel_error_to_string(read.error());
    EXPECT_TRUE(read->trusted) << read->note;
    ASSERT_EQ(read->messages.size(), c.messages);
    EXPECT_EQ(read->messages.front().author, c.author);
    EXPECT_EQ(read->conversation, std::optional<std::string>(c.conversation));
    for (const Message& m : read->messages) {
      EXPECT_FALSE(m.text.empty());
      EXPECT_FALSE(m.time.empty()) << m.text;
    }
    ChannelResult<InsertResult> inserted = channel->insert("Sounds good, on it.", InsertOptions{});
    ASSERT_TRUE(inserted) << channel_error_to_string(inserted.error());
    EXPECT_TRUE(inserted->inserted) << inserted->note;
    std::optional<std::u16string> box = scene.desktop.value_of(std::u16string(c.composer, c.composer + std::strlen(c.composer)));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->starts_with(u"Sounds good, on it.")) << c.composer;
  }
}

Result<std::string> complete(const DemoServer& server, std::vector<ai::ChatMessage> messages,
                             std::vector<std::string>* pieces = nullptr) {
  ai::CompletionCall call;
  call.endpoint = server.endpoint();
  call.model = std::string(DEMO_MODEL);
  call.messages = std::move(messages);
  if (pieces != nullptr) call.on_piece = [pieces](const std::string& piece) { pieces->push_back(piece); };
  return ai::stream_chat_completion(call);
}

// Every popup action and the reminders' detection, on each scene's own read,
// answered in the form the program parses, word by word.
TEST(DemoServer, AnswersEveryTaskOfEachSceneInItsFormThroughTheClient) {
  DemoServer server(0ms);
  const ai::BackendHealth health = ai::probe_backend(server.endpoint());
  EXPECT_TRUE(health.connected);
  EXPECT_EQ(health.models, std::vector<std::string>{std::string(DEMO_MODEL)});
  EXPECT_EQ(health.error, std::nullopt);

  for (const SceneCase& c : SCENES) {
    SCOPED_TRACE(c.file);
    SceneDesktop scene(c.file);
    const Channel* channel = channel_by_id(c.channel);
    ASSERT_NE(channel, nullptr);
    ChannelResult<ConversationRead> read = channel->read(Scope::auto_);
    ASSERT_TRUE(read);
    auto answer = [&](const char* action, std::optional<std::string> draft = std::nullopt) {
      AiActionArgs args;
      args.endpoint = server.endpoint();
      args.model = std::string(DEMO_MODEL);
      args.action = action;
      args.messages = read->messages;
      args.scope = "auto";
      args.draft = std::move(draft);
      Result<AiActionPrompt> prompt = prepare_ai_action(args);
      EXPECT_TRUE(prompt) << prompt.error();
      std::vector<std::string> pieces;
      Result<std::string> text = complete(server, prompt->messages, &pieces);
      EXPECT_TRUE(text) << text.error();
      std::string joined;
      for (const std::string& p : pieces) joined += p;
      EXPECT_EQ(joined, *text);
      EXPECT_GT(pieces.size(), 3u) << action;
      EXPECT_NE(text->find(c.knows), std::string::npos) << action << ": " << *text;
      return *text;
    };

    const std::vector<std::string> evaluation = lines_of(answer("evaluate"));
    ASSERT_GE(evaluation.size(), 6u);
    EXPECT_TRUE(starts(evaluation[0], "LANG: "));
    EXPECT_TRUE(starts(evaluation[1], "Participants: "));
    EXPECT_TRUE(starts(evaluation[2], "Status: "));
    EXPECT_TRUE(starts(evaluation[3], "Core question: "));
    EXPECT_TRUE(starts(evaluation[4], "Key context: "));
    EXPECT_TRUE(starts(evaluation.back(), "HEALTH:"));
    for (std::size_t i = 5; i + 1 < evaluation.size(); ++i) {
      EXPECT_TRUE(starts(evaluation[i], "PARTICIPANT:") || starts(evaluation[i], "ISSUE:")) << evaluation[i];
    }

    const std::vector<std::string> options = lines_of(answer("draft"));
    ASSERT_EQ(options.size(), 3u);
    EXPECT_TRUE(starts(options[0], "OPTION:concise|"));
    EXPECT_TRUE(starts(options[1], "OPTION:detailed|"));
    EXPECT_TRUE(starts(options[2], "OPTION:clarifying|"));

    const std::string summary = answer("summarize");
    EXPECT_TRUE(starts(summary, "Topic: "));
    for (const char* header : {"\n\nWho said what:\n- ", "\n\nDecision:\n- ", "\n\nOutcomes:\n- "}) {
      EXPECT_NE(summary.find(header), std::string::npos) << header;
    }

    const std::string draft = options[0].substr(options[0].find('|') + 1);
    EXPECT_EQ(lines_of(answer("rewrite", draft)).size(), 1u);
    const std::vector<std::string> verdict = lines_of(answer("verdict", draft));
    ASSERT_EQ(verdict.size(), 1u);
    EXPECT_TRUE(starts(verdict[0], "ON-POINT \u2014 "));

    // Detection finds the one task the user owes, with its deadline kept.
    const std::string transcript =
        format_transcript(read->messages, TranscriptFormat{.with_time = false, .with_reactions = false, .escape_newlines = true});
    Result<std::string> detected =
        complete(server, build_detect_messages(transcript, "Minh", read->kind == ConversationKind::dm, {}));
    ASSERT_TRUE(detected) << detected.error();
    const std::vector<DetectedTask> tasks =
        parse_detect_reply(*detected, "Minh", conversation_reference_time(read->messages));
    ASSERT_EQ(tasks.size(), 1u) << *detected;
    EXPECT_FALSE(tasks[0].deadline.empty());
    ActionItem tracked;
    tracked.id = 1;
    tracked.description = tasks[0].task;
    tracked.deadline = tasks[0].deadline;
    Result<std::string> reconciled = complete(server, build_reconcile_messages(transcript, "Minh", {&tracked, 1}));
    ASSERT_TRUE(reconciled);
    EXPECT_TRUE(parse_reconcile_reply(*reconciled, {&tracked, 1}, std::nullopt).empty());
  }
  // A prompt of no known task gets a plain answer, and a path of no server
  // its 404.
  Result<std::string> other = complete(server, {{"user", "Hello?"}});
  ASSERT_TRUE(other);
  EXPECT_NE(other->find("demonstration"), std::string::npos);
  EXPECT_EQ(ai::probe_backend(server.endpoint() + "/nothing").error, "HTTP 404 Not Found");
}

using testing::run_command;

// On the wire, as a real server ends a complete answer: a chunk whose
// finish_reason is "stop", then "[DONE]", each a "data:" event of its own.
TEST(DemoServer, EndsEachStreamWithAFinishChunkAndDone) {
  if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
  DemoServer server(0ms);
  const std::string body =
      run_command("curl -sN -H 'Content-Type: application/json' -d '{\"model\":\"talvex-demo\",\"stream\":true,"
                  "\"messages\":[{\"role\":\"user\",\"content\":\"Hello?\"}]}' " +
                  server.endpoint() + "/v1/chat/completions");
  ASSERT_TRUE(body.ends_with("data: [DONE]\n\n")) << body;
  std::vector<nlohmann::json> events;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    ASSERT_TRUE(line.starts_with("data: ")) << line;
    if (line != "data: [DONE]") events.push_back(nlohmann::json::parse(line.substr(6)));
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["choices"][0]["delta"]["role"], "assistant");
  EXPECT_TRUE(events.front()["choices"][0]["finish_reason"].is_null());
  EXPECT_EQ(events.back()["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(events.back()["choices"][0]["delta"], nlohmann::json::object());
}

TEST(DemoAnswers, PiecesAreWordsWithTheirSpacesAndJoinBackWhole) {
  EXPECT_EQ(pieces_of("Dạ được  chị,\nem gửi"), (std::vector<std::string>{"Dạ ", "được  ", "chị,\n", "em ", "gửi"}));
  EXPECT_EQ(pieces_of(""), std::vector<std::string>{});
  EXPECT_EQ(pieces_of("\n\nTopic"), (std::vector<std::string>{"\n\n", "Topic"}));
}

}  // namespace
}  // namespace talvex::demo
