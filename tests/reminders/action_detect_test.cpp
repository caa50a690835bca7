// What a detection or reconcile exchange sends, how the model's reply is
// read (outside input: bad replies are skipped, never applied), how it is
// applied to the store, and the time limit that ends the exchange itself.

#include "reminders/action_detect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/app_log.hpp"
#include "support/script_server.hpp"

namespace talvex {

void PrintTo(const DetectedTask& t, std::ostream* os) {
  *os << '{' << t.task << " | " << t.deadline << " | " << t.from << (t.deadline_resolved ? " | resolved" : "")
      << '}';
}
void PrintTo(const TrackedChange& c, std::ostream* os) {
  *os << '{' << static_cast<int>(c.kind) << " id=" << c.id << ' ' << c.deadline << '}';
}

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = TrackedChange::Kind;

constexpr ClockTime MORNING{9, 41};

ActionItem item(std::uint64_t id, std::string description, std::string deadline = "",
                ActionItemStatus status = ActionItemStatus::Pending) {
  ActionItem out;
  out.id = id;
  out.description = std::move(description);
  out.source = "slack:design-team";
  out.deadline = std::move(deadline);
  out.status = status;
  return out;
}

DetectedTask task(std::string text, std::string deadline, std::string from = "",
                  bool resolved = false) {
  return {std::move(text), std::move(deadline), std::move(from), resolved};
}

TEST(DetectPrompts, AreTheTunedTextsByteForByte) {
  EXPECT_EQ(DETECTOR_SYSTEM_PROMPT.size(), 526u);
  EXPECT_EQ(EXTRACTOR_INSTRUCTIONS.size(), 11'098u);
  EXPECT_TRUE(DETECTOR_SYSTEM_PROMPT.starts_with("You are Talvex's action-item detector"));
  EXPECT_TRUE(EXTRACTOR_INSTRUCTIONS.ends_with("output exactly:\n[]"));
  EXPECT_EQ(detector_system_message(), (ai::ChatMessage{"system", std::string(DETECTOR_SYSTEM_PROMPT)}));
}

TEST(BuildDetectMessages, NameKindTrackedBlockAndTranscript) {
  const std::string instructions(EXTRACTOR_INSTRUCTIONS);
  std::vector<ai::ChatMessage> none = build_detect_messages("Bob: hi {}", "  ", false, {});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0], detector_system_message());
  EXPECT_EQ(none[1].role, "user");
  EXPECT_EQ(none[1].content,
            "You are the current user. This conversation is a group conversation with multiple "
            "participants.\n" +
                instructions + "\n\nConversation:\nBob: hi {}\n\nOutput:");

  const std::vector<ActionItem> tracked = {item(7, "Send slides"), item(9, "Book room", "5pm")};
  EXPECT_EQ(build_detect_messages("T", " Anna ", true, tracked)[1].content,
            "You are Anna. This conversation is a one-to-one direct message between you and one "
            "other person.\n" +
                instructions +
                "\n\nAlready tracked (do NOT output any task that matches one of these):\n"
                "1. Send slides\n2. Book room (deadline: 5pm)\nConversation:\nT\n\nOutput:");
}

TEST(BuildReconcileMessages, NumberedTasksAndTheFixedTaskText) {
  const std::vector<ActionItem> tasks = {item(3, "Send slides", "5pm"),
                                         item(4, "Fix bug", "", ActionItemStatus::Done),
                                         item(5, "Call", "", ActionItemStatus::Cancelled)};
  EXPECT_THAT(format_reconcile_task_lines(tasks),
              ElementsAre("1. [pending] Send slides (due: 5pm)", "2. [done] Fix bug",
                          "3. [pending] Call"));
  std::vector<ai::ChatMessage> messages = build_reconcile_messages("Bob: ok", "", tasks);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], detector_system_message());
  const std::string& content = messages[1].content;
  EXPECT_TRUE(content.starts_with("Conversation:\nBob: ok\n\nTask: You are the current user. Below"))
      << content;
  EXPECT_TRUE(content.ends_with("NONE\n\nTasks:\n1. [pending] Send slides (due: 5pm)\n2. [done] "
                                "Fix bug\n3. [pending] Call"))
      << content;
  // The fixed text between the name and the task lines.
  EXPECT_EQ(content.size(), std::string("Conversation:\nBob: ok\n\nTask: ").size() +
                                RECONCILE_TASK_TEMPLATE.size() - 4 +
                                std::string("the current user").size() +
                                std::string("1. [pending] Send slides (due: 5pm)\n2. [done] Fix "
                                            "bug\n3. [pending] Call")
                                    .size());
}

TEST(ChooseDetectModel, ConfiguredWhenListedOrNothingListed) {
  struct Case {
    const char* configured;
    std::vector<std::string> listed;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {" qwen3 ", {"llama", "qwen3"}, "qwen3"},
      {" qwen3 ", {"llama", "mistral"}, "llama"},
      {" qwen3 ", {}, "qwen3"},
      {"Qwen3", {"qwen3"}, "qwen3"},
      {"  ", {"llama", "qwen3"}, "llama"},
      {"", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_detect_model(c.configured, c.listed), c.expected) << c.configured;
  }
}

TEST(IsNearDuplicateTask, TenCharactersInsideTheLonger) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Send slides", " send SLIDES ", true},
      {"send slides", "Send slides to Bob by 5", true},
      {"Send slides to Bob by 5", "send slides", true},
      {"fix bug", "fix bug today", false},  // shorter than ten characters
      {"ok", "OK", true},                   // equal texts always
      {"gửi báo cáo", "Gửi báo cáo tuần", true},
      {"send slides", "send the slides", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_near_duplicate_task(c.a, c.b), c.expected) << c.a;
}

class DetectReply : public ::testing::Test {
 protected:
  void SetUp() override {
    install_app_logger();
    mark_ = LOG_SEQ.load();
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(mark_)) {
      if (r.target == ACTION_DETECT_LOG_TARGET) out.push_back(r.level + " " + r.msg);
    }
    return out;
  }
  std::uint64_t mark_ = 0;
};

TEST_F(DetectReply, ChecksEveryItem) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<DetectedTask> expected;
  };
  const std::string two_hundred(200, 'x');
  const std::string forty = "\"" + std::string(40, 'd') + "\"";
  const std::vector<Case> cases = {
      {"prose around the array",
       "Sure! [{\"task\": \" Send slides \", \"deadline\": \" '5pm' \", \"from\": \"@@ Bob\"}] Done.",
       {task("Send slides", "5pm", "Bob")}},
      {"a 200-character task stays, 201 goes",
       "[{\"task\":\"" + two_hundred + "\",\"deadline\":\"5pm\"},{\"task\":\"" + two_hundred +
           "y\",\"deadline\":\"5pm\"}]",
       {task(two_hundred, "5pm")}},
      {"a 40-character deadline after its quotes stays, 41 goes",
       "[{\"task\":\"a\",\"deadline\":\"\\\"" + std::string(40, 'd') +
           "\\\"\"},{\"task\":\"b\",\"deadline\":\"" + std::string(41, 'd') + "\"}]",
       {task("a", std::string(40, 'd'))}},
      {"empty, placeholder and rejected deadlines",
       R"([{"task":"a","deadline":""},{"task":"b"},{"task":"c","deadline":"<deadline>"},)"
       R"({"task":"d","deadline":"TBD"},{"task":"<task>","deadline":"5pm"},{"task":" ","deadline":"5pm"}])",
       {}},
      {"from that names nobody or the user",
       R"([{"task":"t1","deadline":"5pm","from":"ME"},{"task":"t2","deadline":"5pm","from":"N/A"},)"
       R"({"task":"t3","deadline":"5pm","from":"anna"},{"task":"t4","deadline":"5pm","from":"<from>"},)"
       R"({"task":"t5","deadline":"5pm","from":"Unknown"},{"task":"t6","deadline":"5pm","from":"Bob Lee"}])",
       {task("t1", "5pm"), task("t2", "5pm"), task("t3", "5pm"), task("t4", "5pm"),
        task("t5", "5pm"), task("t6", "5pm", "Bob Lee")}},
      {"a relative deadline from the reference time",
       R"([{"task":"report","deadline":"15 phút nữa","extra":1}])",
       {task("report", "9h56", "", true)}},
      {"near duplicates keep the first",
       R"([{"task":"Send slides","deadline":"5pm"},{"task":"send slides to Bob","deadline":"6pm"},)"
       R"({"task":"fix bug","deadline":"5pm"},{"task":"fix bug now","deadline":"5pm"}])",
       {task("Send slides", "5pm"), task("fix bug", "5pm"), task("fix bug now", "5pm")}},
      {"control characters are kept as text",
       "[{\"task\":\"a\\u0007b\\nc\",\"deadline\":\"5pm\"}]",
       {task("a\ab\nc", "5pm")}},
      {"no array", "nothing to do", {}},
      {"brackets the wrong way", "] and [", {}},
      {"an empty array", "[]", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_detect_reply(c.reply, " Anna ", MORNING), c.expected) << c.name;
  }
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(DetectReply, TenTasksAtMost) {
  std::string reply = "[";
  for (int i = 0; i < 11; ++i) {
    reply += (i ? "," : "") + std::string("{\"task\":\"t") + std::to_string(i) + "\",\"deadline\":\"5pm\"}";
  }
  reply += "]";
  std::vector<DetectedTask> tasks = parse_detect_reply(reply, "", std::nullopt);
  ASSERT_EQ(tasks.size(), 10u);
  EXPECT_EQ(tasks.back().task, "t9");
}

TEST_F(DetectReply, AnUnreadableArrayLosesTheWholeReplyWithAWarning) {
  struct Case {
    const char* reply;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {R"([{"task":"a","deadline":null}])",
       "WARN [reminder] detect JSON parse failed (line 1, col 25, Data); 0 items"},
      {R"([{"task":"a","task":"b","deadline":"5pm"}])",
       "WARN [reminder] detect JSON parse failed (line 1, col 14, Data); 0 items"},
      {R"([{"task":"a","deadline":"5pm"},] [{"task":"b"}, 2])",
       "WARN [reminder] detect JSON parse failed (line 1, col 32, Syntax); 0 items"},
      {R"(x [{"task":"a" ] y)", "WARN [reminder] detect JSON parse failed (line 1, col 14, Syntax); 0 items"},
      {"[1]", "WARN [reminder] detect JSON parse failed (line 1, col 2, Data); 0 items"},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = LOG_SEQ.load();
    EXPECT_THAT(parse_detect_reply(c.reply, "", std::nullopt), IsEmpty()) << c.reply;
    std::vector<std::string> logged;
    for (const LogRecord& r : collect_log_records_after(before)) {
      if (r.target == ACTION_DETECT_LOG_TARGET) logged.push_back(r.level + " " + r.msg);
    }
    EXPECT_THAT(logged, ElementsAre(c.warning)) << c.reply;
  }
}

TEST_F(DetectReply, BracketedProseBeforeTheArrayLosesNothing) {
  const std::vector<std::string> replies = {
      "See [1] below.\n[{\"task\":\"Send slides\",\"deadline\":\"5pm\"}]",
      "[Note] one task:\n[ {\"task\":\"Send slides\",\"deadline\":\"5pm\"} ]\n",
      "[1] [2] [{\"task\":\"Send slides\",\"deadline\":\"5pm\"}]",
  };
  for (const std::string& reply : replies) {
    EXPECT_THAT(parse_detect_reply(reply, "", std::nullopt), ElementsAre(task("Send slides", "5pm")))
        << reply;
  }
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(DetectReply, ALaterArrayThatReadsIsTaken) {
  // Two arrays do not read from the first "[", so the second is tried.
  EXPECT_THAT(parse_detect_reply(
                  R"([{"task":"a","deadline":"5pm"}] [{"task":"b","deadline":"5pm"}])", "",
                  std::nullopt),
              ElementsAre(task("b", "5pm")));
  EXPECT_THAT(parse_detect_reply(R"([{"task":"a"},] [{"task":"b"}])", "", std::nullopt),
              IsEmpty());
  EXPECT_THAT(warnings(), IsEmpty());
}

// The mended fault: every "[" that could start an array cost one read to
// the last "]", so a reply of "[{}," repeated took minutes. The reads are
// bounded: an array past the bound is not tried, and the first read's
// problem is the one warned about.
TEST_F(DetectReply, ReadsOfTheArrayAreBounded) {
  const std::string broken = R"([{"task":"a"},] )";
  const std::string good = R"([{"task":"b","deadline":"5pm"}])";
  std::string within;
  for (std::size_t i = 1; i < DETECT_ARRAY_MAX_TRIES; ++i) within += broken;
  EXPECT_THAT(parse_detect_reply(within + good, "", std::nullopt), ElementsAre(task("b", "5pm")));
  EXPECT_THAT(warnings(), IsEmpty());
  EXPECT_THAT(parse_detect_reply(within + broken + good, "", std::nullopt), IsEmpty());
  EXPECT_THAT(warnings(), ElementsAre("WARN [reminder] detect JSON parse failed (line 1, col 15, Syntax); 0 items"));

  std::string brackets;
  while (brackets.size() < 200'000) brackets += "[{},";
  brackets += good;
  EXPECT_THAT(parse_detect_reply(brackets, "", std::nullopt), IsEmpty());
}

TEST_F(DetectReply, HugeAndMalformedRepliesNeverCrash) {
  const std::string big_prose(5 * 1024 * 1024, 'a');
  EXPECT_THAT(parse_detect_reply(big_prose, "", std::nullopt), IsEmpty());
  std::string brackets(5 * 1024 * 1024, '[');
  brackets += "]";
  EXPECT_THAT(parse_detect_reply(brackets, "", std::nullopt), IsEmpty());
  std::string big_task = "[{\"task\":\"" + std::string(5 * 1024 * 1024, 'x') + "\",\"deadline\":\"5pm\"}]";
  EXPECT_THAT(parse_detect_reply(big_task, "", std::nullopt), IsEmpty());
  EXPECT_THAT(parse_detect_reply(std::string("[{\"task\":\"a\xff\",\"deadline\":\"5pm\"}]"), "",
                                 std::nullopt),
              IsEmpty());
}

TEST(ReconcileReply, EveryLineKind) {
  const std::vector<ActionItem> tasks = {item(11, "Send slides", "5pm"), item(12, "Book room"),
                                         item(13, "Fix bug", "", ActionItemStatus::Done)};
  struct Case {
    const char* name;
    std::string reply;
    std::vector<TrackedChange> expected;
  };
  const std::vector<Case> cases = {
      {"each keyword", "DONE: 1\r\nREMOVE:2\nREOPEN: +3\n",
       {{Kind::Done, 11, ""}, {Kind::Remove, 12, ""}, {Kind::Reopen, 13, ""}}},
      {"a new deadline", "  DEADLINE: 1 || t6 10h  ", {{Kind::Deadline, 11, "t6 10h"}}},
      {"the deadline loses its quotes", "DEADLINE: 2 || \"'5pm'\"", {{Kind::Deadline, 12, "5pm"}}},
      {"further bars stay in the deadline", "DEADLINE: 2 || a || b", {{Kind::Deadline, 12, "a || b"}}},
      {"a relative deadline without one", "DEADLINE: 2 || 15 phút nữa", {{Kind::Deadline, 12, "9h56"}}},
      {"a relative deadline with one", "DEADLINE: 1 || 15 phút nữa", {}},
      {"no bars, empty, too long or rejected",
       "DEADLINE: 2\nDEADLINE: 2 || ''\nDEADLINE: 2 || " + std::string(41, 'x') +
           "\nDEADLINE: 2 || TBD",
       {}},
      {"wrong status", "DONE: 3\nREOPEN: 1\nREMOVE: 3\nDEADLINE: 3 || 5pm", {}},
      {"bad numbers", "DONE: 0\nDONE: 4\nDONE: 1 now\nDONE: +\nDONE: -1\nDONE: 99999999999999999999999", {}},
      {"letter case and short lines", "done: 1\nNONE\nDONE:\nok", {}},
      {"remove wins over done in either order", "DONE: 1\nREMOVE: 1\nREMOVE: 2\nDONE: 2",
       {{Kind::Remove, 11, ""}, {Kind::Remove, 12, ""}}},
      {"done replaces a deadline in its place", "DEADLINE: 1 || 6pm\nDONE: 2\nDONE: 1",
       {{Kind::Done, 11, ""}, {Kind::Done, 12, ""}}},
      {"two deadlines keep the first", "DEADLINE: 2 || 6pm\nDEADLINE: 2 || 7pm",
       {{Kind::Deadline, 12, "6pm"}}},
      {"done and reopen for one item", "DONE: 3\nREOPEN: 3\nREOPEN: 3", {{Kind::Reopen, 13, ""}}},
      {"control characters", "DONE: \x01" "1\nDEADLINE: 2 || \x07", {{Kind::Deadline, 12, "\x07"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_reconcile_reply(c.reply, tasks, MORNING), c.expected) << c.name;
  }
  EXPECT_THAT(parse_reconcile_reply(std::string(5 * 1024 * 1024, 'D'), tasks, MORNING), IsEmpty());
}

TEST(ApplyDetectedTasks, AddsNewTasksAndMovesTrackedDeadlines) {
  ActionItemStore store({item(1, "Send slides to Bob", "5pm"), item(2, "Book the room", "t6")});
  const std::vector<ActionItem> tracked = pending_action_items(store);
  const std::vector<DetectedTask> tasks = {
      task("send Bob", "6pm"),                     // too short to match: a new item
      task("Send slides to Bob by Friday", "7pm"),  // matches item 1: its deadline moves
      task("book the room", "t6"),                 // same deadline: nothing
      task("Book the room", "10h", "", true),      // relative: nothing
      task("Order lunch", "11h", "Lan"),
  };
  const DetectApplied applied = apply_detected_tasks(store, "slack:design-team", tracked, tasks, 500);
  EXPECT_EQ(applied, (DetectApplied{.added = 2, .deadlines_moved = 1}));
  std::vector<ActionItem> all = snapshot_action_items(store);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].deadline, "7pm");
  EXPECT_EQ(all[1].deadline, "t6");
  EXPECT_EQ(all[2].description, "send Bob");
  EXPECT_EQ(all[3].assigner, "Lan");
  EXPECT_EQ(all[3].detected_at, 500);
  EXPECT_EQ(all[3].source, "slack:design-team");

  // Only a moved deadline still changes the store: it has to be saved.
  ActionItemStore only_deadline({item(1, "Send slides to Bob", "5pm")});
  const DetectApplied moved = apply_detected_tasks(
      only_deadline, "slack:design-team", pending_action_items(only_deadline),
      std::vector<DetectedTask>{task("Send slides to Bob", "8pm")}, 1);
  EXPECT_EQ(moved, (DetectApplied{.added = 0, .deadlines_moved = 1}));
  EXPECT_TRUE(moved.store_changed());
}

TEST(RecentDoneItems, NewestFirstTenAtMost) {
  std::vector<ActionItem> items;
  for (std::uint64_t i = 1; i <= 12; ++i) {
    ActionItem done = item(i, "t" + std::to_string(i), "", ActionItemStatus::Done);
    done.detected_at = i == 12 ? 5 : static_cast<std::int64_t>(i);
    items.push_back(done);
  }
  items.push_back(item(20, "pending"));
  ActionItem elsewhere = item(21, "other", "", ActionItemStatus::Done);
  elsewhere.source = "slack:design";
  items.push_back(elsewhere);
  ActionItemStore store(items);
  std::vector<ActionItem> recent = recent_done_items(store, "slack:design-team");
  std::vector<std::uint64_t> ids;
  for (const ActionItem& i : recent) ids.push_back(i.id);
  EXPECT_THAT(ids, ElementsAre(11, 10, 9, 8, 7, 6, 5, 12, 4, 3));
}

TEST(ApplyTrackedChange, EachKindAndAMissingItem) {
  ActionItemStore store({item(1, "a", "5pm"), item(2, "b", "", ActionItemStatus::Done)});
  EXPECT_TRUE(apply_tracked_change(store, {Kind::Reopen, 2, ""}));
  EXPECT_TRUE(apply_tracked_change(store, {Kind::Deadline, 1, "6pm"}));
  EXPECT_TRUE(apply_tracked_change(store, {Kind::Remove, 2, ""}));
  EXPECT_FALSE(apply_tracked_change(store, {Kind::Done, 3, ""}));
  std::vector<ActionItem> all = snapshot_action_items(store);
  EXPECT_EQ(all[0].deadline, "6pm");
  EXPECT_EQ(all[0].status, ActionItemStatus::Pending);
  EXPECT_EQ(all[1].status, ActionItemStatus::Cancelled);
}

TEST(ConversationReferenceTime, TheLastMessageWithATimeLabel) {
  std::vector<Message> messages(3);
  messages[0].time = "9:41 AM";
  messages[1].time = "14:05";
  messages[2].time = "  ";
  EXPECT_EQ(conversation_reference_time(messages), (ClockTime{14, 5}));
  messages[1].time = "yesterday";
  EXPECT_EQ(conversation_reference_time(messages), std::nullopt);
  EXPECT_EQ(conversation_reference_time({}), std::nullopt);
}

TEST(CompleteWithTimeout, TheLimitEndsTheExchangeItself) {
  EXPECT_EQ(call_timed_out_text(DETECT_CALL_LIMIT), "AI call timed out after 120s");

  testing::ScriptServer server(testing::Script{testing::step::hold(10s)});
  Result<std::string> reply =
      complete_with_timeout(server.endpoint(), "m", {detector_system_message()}, 1s);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "AI call timed out after 1s");
  // The server saw the client hang up: nothing runs on behind the answer.
  EXPECT_THAT(server.wait_hangups(1), ElementsAre(true));
}

TEST(CompleteWithTimeout, TheReplyOrTheClientsErrorUnchanged) {
  testing::ScriptServer ok(testing::Script{
      testing::step::send(testing::sse_head() + testing::data_event("[") + testing::data_event("]") +
                          testing::STREAM_END)});
  Result<std::string> reply = complete_with_timeout(ok.endpoint(), "m", {detector_system_message()}, 60s);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "[]");
  const std::vector<testing::RecordedRequest> requests = ok.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  // No temperature: the server's own default.
  EXPECT_EQ(requests[0].body.find("temperature"), std::string::npos);

  testing::ScriptServer busy(testing::Script{
      testing::step::send(testing::http_response(503, "Busy", "text/plain", "later"))});
  Result<std::string> failed =
      complete_with_timeout(busy.endpoint(), "m", {detector_system_message()}, 60s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "HTTP 503 Service Unavailable: later");
}

}  // namespace
}  // namespace talvex
