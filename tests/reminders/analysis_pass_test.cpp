// One analysis pass end to end: captured conversations go to the scripted
// loopback model server for detection and reconciliation, the store takes
// the changes and action_items.json holds them afterwards.

#include "reminders/analysis_pass.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "config/config_store.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/shell.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/detect_debug.hpp"
#include "shell/app_log.hpp"
#include "support/printers.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ShellOp;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace step = testing::step;

constexpr std::string_view KEY = "slack:Bob (DM)";
constexpr std::int64_t PASS_TIME = 1'710'000'000;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ActionItem pending(std::uint64_t id, std::string description, std::string deadline) {
  ActionItem out;
  out.id = id;
  out.description = std::move(description);
  out.source = std::string(KEY);
  out.assigner = "Bob";
  out.deadline = std::move(deadline);
  out.detected_at = 100;
  return out;
}

Message by(std::string author, std::string time, std::string text) {
  Message m;
  m.author = std::move(author);
  m.time = std::move(time);
  m.text = std::move(text);
  return m;
}

CaptureEntry bob_dm() {
  CapturedConversation c{.label = "Bob (DM)",
                         .app = ChatApp::slack,
                         .messages = {by("Bob", "9:00 AM", "slides by 6pm please, not 5"),
                                      by("Bob", "9:01 AM", "and review my PR by t6"),
                                      by("", "9:30 AM", "booked the room")},
                         .own_name = "Anna",
                         .always_relevant = true,
                         .is_dm = true};
  return make_capture_snapshot(assess_capture_relevance(c).capture, PASS_TIME - 10);
}

// The model server: the model list, and one scripted reply per kind of
// exchange; a reply of "" holds the connection without a word.
struct ModelScript {
  std::string detect_reply;
  std::string reconcile_reply;
};

class AnalysisPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_app_logger();
    mark_ = LOG_SEQ.load();
  }

  void start(ModelScript script) {
    server_ = std::make_unique<testing::ScriptServer>(
        [script](const testing::RecordedRequest& request) -> testing::Script {
          if (request.method == "GET") {
            return {step::send(testing::http_response(200, "OK", "application/json",
                                                      R"({"data":[{"id":"qwen3"}]})"))};
          }
          const bool reconcile =
              request.body.find("Below are your tracked tasks") != std::string::npos;
          const std::string& reply = reconcile ? script.reconcile_reply : script.detect_reply;
          if (reply.empty()) return {step::hold(10s)};
          return {step::send(testing::sse_head() + testing::data_event(reply) + testing::STREAM_END)};
        });
    Config config;
    config.endpoint = server_->endpoint();
    config.model = " qwen3 ";
    ASSERT_TRUE(save_app_config(app, config));
  }

  // A server whose detection answer is the given events after a 200 head.
  void start_with_detect_events(std::string events) {
    server_ = std::make_unique<testing::ScriptServer>(
        [events](const testing::RecordedRequest& request) -> testing::Script {
          if (request.method == "GET") {
            return {step::send(testing::http_response(200, "OK", "application/json",
                                                      R"({"data":[{"id":"qwen3"}]})"))};
          }
          return {step::send(testing::sse_head() + events)};
        });
    Config config;
    config.endpoint = server_->endpoint();
    config.model = "qwen3";
    ASSERT_TRUE(save_app_config(app, config));
  }

  PassSummary run(std::chrono::seconds limit = DETECT_CALL_LIMIT) {
    return run_analysis_pass({.app = app,
                              .store = store,
                              .buffer = buffer,
                              .clock = clock,
                              .debug_folder = debug_folder,
                              .limit = limit});
  }

  std::vector<ActionItem> file_items() const {
    Result<std::vector<ActionItem>> items =
        parse_action_items(slurp(root.path() / "com.talvex.app" / "action_items.json"));
    EXPECT_TRUE(items) << items.error();
    return items ? *items : std::vector<ActionItem>{};
  }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(mark_)) {
      if (r.target == REMINDER_LOOP_LOG_TARGET) out.push_back(r.msg);
    }
    return out;
  }

  std::vector<std::string> exchanges() const {
    std::vector<std::string> out;
    for (const testing::RecordedRequest& r : server_->requests()) {
      out.push_back(r.method == "GET" ? "models"
                    : r.body.find("Below are your tracked tasks") != std::string::npos
                        ? "reconcile"
                        : "detect");
    }
    return out;
  }

  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  platform::FakeClock clock{os::Clock::unix_time{std::chrono::seconds(PASS_TIME)}};
  ActionItemStore store{{pending(1, "Send the slides to Bob", "5pm"),
                         pending(2, "Book the meeting room", "10h")}};
  CaptureBuffer buffer;
  std::optional<fs::path> debug_folder;
  std::unique_ptr<testing::ScriptServer> server_;
  std::uint64_t mark_ = 0;
};

TEST_F(AnalysisPassTest, AddsCompletesAndMovesADeadlineIntoTheFile) {
  start({.detect_reply = "Here you go:\n[{\"task\": \"Send the slides to Bob\", \"deadline\": "
                         "\"6pm\", \"from\": \"Bob\"}, {\"task\": \"Review Bob's PR\", "
                         "\"deadline\": \"t6\", \"from\": \"@Bob\"}]",
         .reconcile_reply = "DONE: 2\nNONE"});
  const CaptureEntry entry = bob_dm();
  insert_capture(buffer, entry);

  const PassSummary summary = run();
  EXPECT_EQ(summary, (PassSummary{.model_found = true, .added = 1, .deadlines_moved = 1,
                                  .reconciled = 1, .saves = 2}));
  EXPECT_THAT(exchanges(), ElementsAre("models", "detect", "reconcile"));

  const std::vector<ActionItem> saved = file_items();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].deadline, "6pm");
  EXPECT_EQ(saved[0].status, ActionItemStatus::Pending);
  EXPECT_EQ(saved[1].status, ActionItemStatus::Done);
  EXPECT_EQ(saved[1].deadline, "10h");
  EXPECT_EQ(saved[2].id, 3u);
  EXPECT_EQ(saved[2].description, "Review Bob's PR");
  EXPECT_EQ(saved[2].source, KEY);
  EXPECT_EQ(saved[2].assigner, "Bob");
  EXPECT_EQ(saved[2].deadline, "t6");
  EXPECT_EQ(saved[2].detected_at, PASS_TIME);
  EXPECT_EQ(saved, snapshot_action_items(store));
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all),
              ElementsAre("action-items-changed null", "action-items-changed null"));

  // The entry is analysed: the next pass only reconciles.
  EXPECT_THAT(changed_captures(buffer), IsEmpty());
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(AnalysisPassTest, APassThatOnlyMovesADeadlineSavesIt) {
  start({.detect_reply = R"([{"task":"Send the slides to Bob","deadline":"6pm","from":"Bob"}])",
         .reconcile_reply = "NONE"});
  insert_capture(buffer, bob_dm());

  const PassSummary summary = run();
  EXPECT_EQ(summary.added, 0u);
  EXPECT_EQ(summary.deadlines_moved, 1u);
  EXPECT_EQ(summary.reconciled, 0u);
  EXPECT_EQ(summary.saves, 1u);
  // What the next start loads.
  const std::vector<ActionItem> saved = file_items();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].deadline, "6pm");
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre("action-items-changed null"));
}

TEST_F(AnalysisPassTest, ATimedOutDetectionEndsItsExchangeAndIsTriedAgain) {
  start({.detect_reply = "", .reconcile_reply = ""});
  debug_folder = root.path() / "Library/Logs/com.talvex.app";
  fs::create_directories(*debug_folder);
  std::ofstream(*debug_folder / "DEBUG_EXPORT") << "";
  ActionItemStore empty;
  const CaptureEntry entry = bob_dm();
  insert_capture(buffer, entry);

  const PassSummary summary = run_analysis_pass(
      {.app = app, .store = empty, .buffer = buffer, .clock = clock, .debug_folder = debug_folder,
       .limit = 1s});
  EXPECT_EQ(summary, (PassSummary{.model_found = true}));
  EXPECT_THAT(server_->wait_hangups(1), ElementsAre(true));
  EXPECT_THAT(warnings(),
              ElementsAre("[reminder] detect skipped — AI backend error: AI call timed out after 1s",
                          "[reminder] detect conv=slack:Bob (DM) failed — will retry next pass"));
  EXPECT_EQ(changed_captures(buffer).size(), 1u);
  // No pending items: no reconcile exchange, and nothing saved.
  EXPECT_THAT(exchanges(), ElementsAre("models", "detect"));
  EXPECT_FALSE(fs::exists(root.path() / "com.talvex.app" / "action_items.json"));
  const std::string debug = slurp(*debug_folder / "reminder-debug.txt");
  EXPECT_THAT(debug, HasSubstr("--- AI OUTPUT (raw) ---\nERROR: AI call timed out after 1s\n"
                               "--- PARSED (0 item(s)) ---\n=================================="));
}

// The program's end stops the pass: the exchange in flight ends at once,
// closing its connection, and no other begins (before, Quit waited for
// every exchange of the pass, each up to its time limit).
TEST_F(AnalysisPassTest, AStopEndsTheExchangeInFlightAndThePass) {
  std::stop_source stop;
  testing::ScriptServer server(
      [&](const testing::RecordedRequest& request) -> testing::Script {
        if (request.method == "GET") {
          return {step::send(testing::http_response(200, "OK", "application/json", R"({"data":[{"id":"qwen3"}]})"))};
        }
        return {step::call([&] { stop.request_stop(); }), step::hold(20s)};
      },
      30s);
  Config config;
  config.endpoint = server.endpoint();
  config.model = "qwen3";
  ASSERT_TRUE(save_app_config(app, config));
  CaptureEntry carol = bob_dm();
  carol.label = "Carol (DM)";
  insert_capture(buffer, bob_dm());
  insert_capture(buffer, carol);

  const PassSummary summary = run_analysis_pass({.app = app,
                                                 .store = store,
                                                 .buffer = buffer,
                                                 .clock = clock,
                                                 .debug_folder = debug_folder,
                                                 .limit = DETECT_CALL_LIMIT,
                                                 .stop = stop.get_token()});
  EXPECT_EQ(summary, (PassSummary{.model_found = true}));
  EXPECT_THAT(server.wait_hangups(1, 25s), ElementsAre(true));
  // One detection began; no other detection and no reconciliation followed.
  const std::vector<testing::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(changed_captures(buffer).size(), 2u);
}

TEST_F(AnalysisPassTest, NoModelSkipsThePass) {
  testing::ScriptServer silent(testing::Script{
      step::send(testing::http_response(200, "OK", "application/json", R"({"data":[]})"))});
  Config config;
  config.endpoint = silent.endpoint();
  config.model = "  ";
  ASSERT_TRUE(save_app_config(app, config));
  insert_capture(buffer, bob_dm());

  EXPECT_EQ(run(), PassSummary{});
  EXPECT_THAT(warnings(), ElementsAre("[reminder] detect skipped — no model configured and "
                                      "backend at " + silent.endpoint() + " lists none"));
  EXPECT_EQ(changed_captures(buffer).size(), 1u);
  EXPECT_EQ(silent.requests().size(), 1u);
}


// What the model servers send, as detection meets it: an error inside the
// stream, an answer cut short (broken off, stopped at the server's length
// limit or by its content filter, or aborted) or one without reply text is a failure, logged
// and tried again in the next pass (before, a half or empty reply read as
// "no tasks" and the conversation was never asked about again); thoughts,
// in their own field or in a block at the start of the content, are never
// parsed for tasks.
TEST_F(AnalysisPassTest, ServerAnswersThatFailAreTriedAgainAndThoughtsAreNeverParsed) {
  const auto content = [](const std::string& text) { return testing::data_event(text); };
  const auto reasoning = [](const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", ""}, {"reasoning", text}}}}}}}.dump() +
           "\n\n";
  };
  const auto finish = [](const std::string& reason) {
    return "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"" + reason + "\"}]}\n\ndata: [DONE]\n\n";
  };
  const std::string finish_length = finish("length");
  const std::string tasks = R"([{"task":"Send the slides","deadline":"today","from":"Bob"}])";
  struct Case {
    std::string name;
    std::string events;
    std::string error;  // empty: one task added
  };
  const std::vector<Case> cases = {
      {"an error inside the stream",
       content("[{\"task\":") +
           "data: {\"error\":{\"code\":500,\"message\":\"context shift is disabled\",\"type\":\"server_error\"}}\n\n",
       "stream error: context shift is disabled"},
      {"cut short", content("[{\"task\":") + content(""), std::string(ai::STREAM_UNFINISHED_ERROR)},
      // Read, the cut array would count as no tasks.
      {"cut at the length limit", content(R"([{"task":"Send the slides","deadline":"today","from":"Bob"},{"ta)") + finish_length,
       std::string(ai::CUT_AT_LENGTH_ERROR)},
      {"stopped by the content filter", content(tasks) + finish("content_filter"), std::string(ai::CUT_BY_FILTER_ERROR)},
      {"aborted by the server", content(tasks) + finish("abort"), std::string(ai::CUT_BY_ABORT_ERROR)},
      {"the budget spent on thinking", reasoning("Bob asks for") + reasoning(" the slides") + finish_length,
       std::string(ai::ONLY_THOUGHTS_ERROR)},
      {"no reply text", content("") + testing::STREAM_END, std::string(ai::NO_ANSWER_TEXT_ERROR)},
      {"thoughts in their own field", reasoning("[not, json]") + content(tasks) + testing::STREAM_END, ""},
      {"thoughts in the content",
       content("<think>\nMaybe [{\"task\":\"Wrong\",\"deadline\":\"5pm\"}] or not\n</think>\n\n") + content(tasks) +
           testing::STREAM_END,
       ""},
  };
  for (const Case& c : cases) {
    ActionItemStore empty;
    CaptureBuffer captures;
    insert_capture(captures, bob_dm());
    mark_ = LOG_SEQ.load();
    start_with_detect_events(c.events);
    const PassSummary summary = run_analysis_pass(
        {.app = app, .store = empty, .buffer = captures, .clock = clock, .debug_folder = debug_folder});
    if (c.error.empty()) {
      EXPECT_EQ(summary.added, 1u) << c.name;
      const std::vector<ActionItem> items = snapshot_action_items(empty);
      ASSERT_EQ(items.size(), 1u) << c.name;
      EXPECT_EQ(items[0].description, "Send the slides") << c.name;
      EXPECT_THAT(changed_captures(captures), IsEmpty()) << c.name;
      EXPECT_THAT(warnings(), IsEmpty()) << c.name;
      continue;
    }
    EXPECT_EQ(summary, (PassSummary{.model_found = true})) << c.name;
    EXPECT_THAT(warnings(), ElementsAre("[reminder] detect skipped — AI backend error: " + c.error,
                                        "[reminder] detect conv=slack:Bob (DM) failed — will retry next pass"))
        << c.name;
    EXPECT_EQ(changed_captures(captures).size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace talvex
