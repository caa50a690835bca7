#include "channels/slack/slack_thread_full_win.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/slack/slack_window_finder.hpp"
#include "channels/slack/uia_scroll.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "slack_thread_scene.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using namespace slack_test;
using platform::DesktopOp;
using platform::FakeClock;
using platform::FakeDesktop;
using platform::InputEvent;
using platform::Scene;

struct ReaderRun {
  Result<ConversationRead> read;
  std::vector<ReadProgress> records;
};

// "rewind×3 play×2 done" for the phases in order.
std::string phases(const std::vector<ReadProgress>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i;
    while (j < records.size() && records[j].phase == records[i].phase) ++j;
    out += (out.empty() ? "" : " ") + records[i].phase;
    if (j - i > 1) out += "×" + std::to_string(j - i);
    i = j;
  }
  return out;
}

// One line per message, for readable comparisons.
std::string lines(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) out += m.author + "|" + m.time + "|" + m.text + "\n";
  return out;
}

std::string expected_messages(std::size_t first, std::size_t count, std::size_t sender_every) {
  std::vector<Message> out;
  for (std::size_t i = first; i < first + count; ++i) out.push_back(thread_message(i, sender_every));
  return lines(out);
}

class ThreadFullTest : public ::testing::Test {
 protected:
  void load(Scene scene) { desktop_ = std::make_unique<FakeDesktop>(std::move(scene), clock_); }
  void load(const ThreadModel& model) { load(thread_scene(model)); }

  ReaderRun run(std::optional<std::uint64_t> generation = std::nullopt) {
    ReaderRun out{fail("not run"), {}};
    const std::uint64_t g = generation.value_or(counter_->current());
    out.read = read_slack_thread_full(*desktop_, clock_, g, counter_,
                                      [&](const ReadProgress& p) { out.records.push_back(p); });
    return out;
  }

  std::size_t wheel_inputs() const {
    std::size_t n = 0;
    for (const InputEvent& e : desktop_->input()) n += e.kind == InputEvent::Kind::wheel;
    return n;
  }

  FakeClock clock_;
  std::shared_ptr<GenerationCounter> counter_ = [] {
    auto c = std::make_shared<GenerationCounter>();
    c->begin();
    return c;
  }();
  std::unique_ptr<FakeDesktop> desktop_;
};

TEST_F(ThreadFullTest, SeveralRewindPassesCollectTheWholeThreadInOrder) {
  // 61 rows (the parent and 60 replies), 20 on screen, 15 rows per pass.
  load(ThreadModel{.rows = 61, .label_total = 60});
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 61, 1));
  EXPECT_EQ(phases(r.records), "rewind×3 done");
  EXPECT_EQ(r.records.front(), (ReadProgress{"rewind", 35, 60}));
  EXPECT_EQ(r.records.back(), (ReadProgress{"done", 61, 60}));
  EXPECT_TRUE(r.read->trusted);
  EXPECT_EQ(r.read->pid, 4242);
  EXPECT_EQ(r.read->conversation, "general");
  EXPECT_EQ(r.read->scope, Scope::thread);
  EXPECT_EQ(r.read->kind, std::nullopt);
  EXPECT_EQ(r.read->currentUser, std::nullopt);
  EXPECT_EQ(r.read->note, "");
  EXPECT_EQ(r.read->coverage, (Coverage{.found = true, .read = 61, .total = 60}));
  // Three passes of five notches, each notch 30 ms, each pass 400 ms more.
  EXPECT_EQ(wheel_inputs(), 15u);
  EXPECT_EQ(clock_.elapsed(), 3 * (5 * 30ms + 400ms));
  EXPECT_EQ(desktop_->cursor(), USER_CURSOR);
}

TEST_F(ThreadFullTest, TheParentCountsBeyondTheReplyTotal) {
  // After three passes 40 rows are in, as many as the replies, but the
  // parent is still above the page: one more pass brings it.
  load(ThreadModel{.rows = 41, .label_total = 40, .page = 10, .step = 2});
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(r.records[2], (ReadProgress{"rewind", 40, 40}));
  EXPECT_EQ(phases(r.records), "rewind×4 done");
  ASSERT_EQ(r.read->messages.size(), 41u);
  EXPECT_EQ(lines({r.read->messages.front()}), expected_messages(0, 1, 1));
  EXPECT_EQ(r.read->note, "");
}

TEST_F(ThreadFullTest, PlayAlsoCountsTheParentBeyondTheReplyTotal) {
  // The pane starts at the parent: rewind finds nothing, and after three
  // play passes 40 rows are in while the newest reply is still below.
  load(ThreadModel{.rows = 41, .label_total = 40, .page = 10, .step = 2, .position = 0});
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_NE(std::find(r.records.begin(), r.records.end(), ReadProgress{"play", 40, 40}),
            r.records.end());
  EXPECT_EQ(phases(r.records), "rewind×4 play×4 done");
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 41, 1));
  EXPECT_EQ(r.read->coverage, (Coverage{.found = true, .read = 41, .total = 40}));
}

TEST_F(ThreadFullTest, AThreadFullyOnScreenStopsAfterOneRewindPass) {
  load(ThreadModel{.rows = 6, .label_total = 5});
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(r.read->messages.size(), 6u);
  EXPECT_EQ(phases(r.records), "rewind done");
}

TEST_F(ThreadFullTest, WithoutATotalEmptyPassLimitsEndRewindAndPlay) {
  // Rewind: one pass with news, then four empty ones (R = 5). Play: nothing
  // new below, so it allows R + 4 empty passes.
  load(ThreadModel{.rows = 20, .page = 16});
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 20, 1));
  EXPECT_EQ(phases(r.records), "rewind×5 play×9 done");
  EXPECT_EQ(r.records.back(), (ReadProgress{"done", 20, std::nullopt}));
  EXPECT_EQ(r.read->coverage.total, std::nullopt);
  EXPECT_EQ(r.read->note, "");
  EXPECT_EQ(clock_.elapsed(), 14 * (5 * 30ms + 400ms));
}

TEST_F(ThreadFullTest, AReplyArrivingMidReadIsFoundByPlayWhichThenAllowsFourEmptyPasses) {
  Scene scene = thread_scene(ThreadModel{.rows = 20, .page = 16});
  platform::ScriptEvent reply;
  reply.at = 1s;  // during the rewind
  reply.add = platform::TreeAddition{u"thread", false, {to_scene(thread_row(20, 1))}};
  scene.script.push_back(reply);
  load(std::move(scene));
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 21, 1));
  EXPECT_EQ(phases(r.records), "rewind×5 play×5 done");
}

TEST_F(ThreadFullTest, OlderRowsLoadingLateAreCollectedFirst) {
  // The pane starts at the top of the loaded rows 5..24; rows 0..4 load
  // above them after a second.
  ThreadModel model{.rows = 20, .label_total = 24, .page = 16, .position = 0, .first = 5};
  Scene scene = thread_scene(model);
  platform::ScriptEvent older;
  older.at = 1s;
  std::vector<platform::SceneNode> rows;
  for (std::size_t i = 0; i < 5; ++i) rows.push_back(to_scene(thread_row(i, 1)));
  older.add = platform::TreeAddition{u"thread", true, rows};
  scene.script.push_back(older);
  load(std::move(scene));
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 25, 1));
  EXPECT_EQ(r.read->note, "");
}

TEST_F(ThreadFullTest, PassLimits) {
  struct Case {
    std::string what;
    ThreadModel model;
    std::string phases;
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      // Every rewind pass brings 15 older rows: rewind stops at its 100th
      // pass; play then finds nothing new in R + 4 passes.
      {"rewind", ThreadModel{.rows = 2000}, "rewind×100 play×104 done", 20 + 1500},
      // At the top of a long thread, every play pass brings 15 rows: play
      // stops at its 300th pass.
      {"play", ThreadModel{.rows = 5000, .position = 0}, "rewind×4 play×300 done", 20 + 4500},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeDesktop desktop(thread_scene(c.model), clock);
    std::vector<ReadProgress> records;
    Result<ConversationRead> read = read_slack_thread_full(
        desktop, clock, counter_->current(), counter_,
        [&](const ReadProgress& p) { records.push_back(p); });
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(phases(records), c.phases) << c.what;
    EXPECT_EQ(read->messages.size(), c.messages) << c.what;
  }
}

TEST_F(ThreadFullTest, AStaleGenerationStopsAtTheNextPassAndStillAnswers) {
  load(ThreadModel{.rows = 60, .label_total = 59});
  // Another command starts a generation during the second pass.
  clock_.schedule(700ms, [this] { counter_->begin(); });
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(phases(r.records), "rewind×2 done");
  EXPECT_EQ(lines(r.read->messages), expected_messages(10, 50, 1));
  EXPECT_EQ(r.read->coverage, (Coverage{.found = true, .read = 50, .total = 59}));
  EXPECT_EQ(r.read->note,
            "Read 50 of 59 messages — scroll the Slack thread (up for older, down for newer) to "
            "load the rest, then Read again.");
  EXPECT_EQ(desktop_->cursor(), USER_CURSOR);
}

TEST_F(ThreadFullTest, AGenerationAlreadyStaleAnswersTheFirstLookWithoutScrolling) {
  load(ThreadModel{.rows = 60, .label_total = 59});
  ReaderRun r = run(counter_->current() - 1);
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(phases(r.records), "done");
  EXPECT_EQ(lines(r.read->messages), expected_messages(40, 20, 1));
  EXPECT_EQ(wheel_inputs(), 0u);
}

TEST_F(ThreadFullTest, PartialThreadNoteOnlyBelowTheTotal) {
  struct Case {
    std::uint64_t label;
    std::string note;
  };
  const std::vector<Case> cases = {
      {50, "Read 30 of 50 messages — scroll the Slack thread (up for older, down for newer) to "
           "load the rest, then Read again."},
      {30, ""},
      {29, ""},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeDesktop desktop(thread_scene(ThreadModel{.rows = 30, .label_total = c.label}),
                        clock);
    Result<ConversationRead> read =
        read_slack_thread_full(desktop, clock, counter_->current(), counter_, {});
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->messages.size(), 30u);
    EXPECT_EQ(read->note, c.note) << c.label;
    EXPECT_EQ(read->coverage.total, c.label);
  }
  EXPECT_EQ(slack_partial_thread_note(3, 3), std::nullopt);
  EXPECT_EQ(slack_partial_thread_note(4, 3), std::nullopt);
}

TEST_F(ThreadFullTest, SetupFailuresComeBeforeTheCursorAndAnyProgress) {
  const std::string unavailable = "Windows UI Automation is unavailable.";
  const std::string not_running =
      "Slack isn't running (or its window is hidden) — open Slack and try again.";
  const std::string no_thread = "No Slack thread is open — open the thread and try again.";
  const std::string off_screen =
      "The Slack thread pane is off-screen — move the Slack window fully on-screen and try "
      "again.";
  struct Case {
    std::string what;
    std::function<void(Scene&)> change;
    std::string error;
  };
  const auto pane = [](Scene& s) -> platform::SceneNode& { return s.windows[0].children[1]; };
  const std::vector<Case> cases = {
      {"no COM", [](Scene& s) { s.failures[DesktopOp::init_com] = "x"; }, unavailable},
      {"no walker", [](Scene& s) { s.failures[DesktopOp::control_view_walker] = "x"; },
       unavailable},
      {"no root", [](Scene& s) { s.failures[DesktopOp::root_element] = "x"; }, not_running},
      {"no window", [](Scene& s) { s.windows[0].title = u"Slack is not here"; }, not_running},
      {"no thread", [&](Scene& s) { pane(s).class_name = u"p-view_contents"; }, no_thread},
      {"degenerate", [&](Scene& s) { pane(s).rect = {900, 100, 900, 700}; }, off_screen},
      {"upside down", [&](Scene& s) { pane(s).rect = {800, 700, 1200, 100}; }, off_screen},
      {"rect unreadable",
       [&](Scene& s) { pane(s).failures[DesktopOp::bounding_rect] = "gone"; }, off_screen},
  };
  for (const Case& c : cases) {
    Scene scene = thread_scene(ThreadModel{});
    c.change(scene);
    load(std::move(scene));
    ReaderRun r = run();
    ASSERT_FALSE(r.read.ok()) << c.what;
    EXPECT_EQ(r.read.error(), c.error) << c.what;
    EXPECT_TRUE(r.records.empty()) << c.what;
    EXPECT_EQ(desktop_->calls(DesktopOp::cursor_pos), 0u) << c.what;
    EXPECT_EQ(desktop_->calls(DesktopOp::set_cursor_pos), 0u) << c.what;
  }
}

TEST_F(ThreadFullTest, TheCursorGoesBackAfterSomeoneElseMovedTheMouse) {
  Scene scene = thread_scene(ThreadModel{.rows = 41, .label_total = 40});
  platform::ScriptEvent moved;
  moved.after = DesktopOp::send_wheel;
  moved.nth = 2;
  moved.cursor = platform::Point{300, 300};
  scene.script.push_back(moved);
  load(std::move(scene));
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  // Every notch puts the cursor back on the pane first.
  EXPECT_EQ(r.read->messages.size(), 41u);
  for (const InputEvent& e : desktop_->input()) EXPECT_EQ(e.cursor, PANE_CENTRE);
  EXPECT_EQ(desktop_->cursor(), USER_CURSOR);
}

TEST_F(ThreadFullTest, AFailedNotchOnlyShortensThePassAndAFailedRestoreChangesNothing) {
  load(ThreadModel{.rows = 41, .label_total = 40});
  desktop_->inject_failure(DesktopOp::send_wheel, "blocked", 2, 1);  // the third notch
  platform::CallArgs back;
  back.point = USER_CURSOR;
  desktop_->inject_failure(DesktopOp::set_cursor_pos, "Access is denied.", 0, 1, back);
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 41, 1));
  EXPECT_EQ(r.records.front(), (ReadProgress{"rewind", 26, 40}));  // two notches: 6 rows
  EXPECT_EQ(desktop_->cursor(), PANE_CENTRE);
}

TEST_F(ThreadFullTest, AProgressSinkThatThrowsLosesOnlyItsRecords) {
  load(ThreadModel{.rows = 41, .label_total = 40});
  std::size_t calls = 0;
  Result<ConversationRead> read = read_slack_thread_full(
      *desktop_, clock_, counter_->current(), counter_, [&](const ReadProgress&) {
        ++calls;
        throw std::runtime_error("channel closed");
      });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->messages.size(), 41u);
  EXPECT_EQ(calls, 3u);
}

// Wheel input goes to the window under the cursor: when that is not Slack,
// the reader stops scrolling and answers what it has.
TEST_F(ThreadFullTest, NoWheelInputWhenAnotherWindowLiesOverThePane) {
  platform::SceneWindow other;
  other.handle = 0x777;
  other.pid = 99;
  other.title = u"Notes";
  other.class_name = u"Notepad";
  other.rect = {900, 300, 1100, 500};

  {
    Scene scene = thread_scene(ThreadModel{.rows = 41, .label_total = 40});
    scene.windows.push_back(other);
    scene.foreground = other.handle;
    load(std::move(scene));
    ReaderRun r = run();
    ASSERT_TRUE(r.read.ok()) << r.read.error();
    EXPECT_EQ(phases(r.records), "done");
    EXPECT_EQ(lines(r.read->messages), expected_messages(21, 20, 1));
    EXPECT_EQ(wheel_inputs(), 0u);
    EXPECT_EQ(desktop_->scroll_position(u"thread"), 21u);
  }
  {
    // The other window comes to the front during the first pass.
    Scene scene = thread_scene(ThreadModel{.rows = 41, .label_total = 40});
    scene.windows.push_back(other);
    platform::ScriptEvent front;
    front.at = 300ms;
    front.foreground = std::optional<platform::WindowHandle>(other.handle);
    scene.script.push_back(front);
    load(std::move(scene));
    ReaderRun r = run();
    ASSERT_TRUE(r.read.ok()) << r.read.error();
    EXPECT_EQ(phases(r.records), "rewind done");
    for (const InputEvent& e : desktop_->input()) {
      if (e.kind == InputEvent::Kind::wheel && e.foreground == other.handle) {
        ADD_FAILURE() << "a notch went to the other window";
      }
    }
    EXPECT_EQ(desktop_->cursor(), USER_CURSOR);
  }
  {
    // A child window of Slack's own over the pane still counts as Slack.
    Scene scene = thread_scene(ThreadModel{.rows = 41, .label_total = 40});
    platform::SceneWindow child = other;
    child.parent = SLACK_HANDLE;
    scene.windows.push_back(child);
    load(std::move(scene));
    EXPECT_EQ(phases(run().records), "rewind×2 done");
  }
}

TEST_F(ThreadFullTest, ContinuationRowsAtTheTopOfEveryViewportKeepTheirPlaceAndGetTheirAuthor) {
  // A named sender every fourth row, and each pass moves a whole page: most
  // viewports begin with rows whose sender is above the page, and no later
  // pass shows them again below it.
  load(ThreadModel{.rows = 43, .label_total = 42, .page = 10, .step = 2, .sender_every = 4});
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  EXPECT_EQ(lines(r.read->messages), expected_messages(0, 43, 4));
}

TEST_F(ThreadFullTest, EqualShortRepliesAtDifferentTimesBothSurvive) {
  ThreadModel model{.rows = 30, .label_total = 29, .page = 12, .step = 2};
  Scene scene = thread_scene(model);
  // Rows 3 and 20 both say "ok", far apart, so that no one pass holds both.
  auto& items = scene.windows[0].children[1].children[1].scroll->items;
  items[3] = to_scene(thread_row(3, 1, "ok"));
  items[20] = to_scene(thread_row(20, 1, "ok"));
  load(std::move(scene));
  ReaderRun r = run();
  ASSERT_TRUE(r.read.ok()) << r.read.error();
  ASSERT_EQ(r.read->messages.size(), 30u);
  EXPECT_EQ(r.read->messages[3].text, "ok");
  EXPECT_EQ(r.read->messages[20].text, "ok");
}

TEST(SlackDedupeKey, TextAndTimeKeys) {
  const auto key = [](std::string text, std::string time) {
    return slack_dedupe_key(Message{"a", std::move(time), std::move(text), false, {}});
  };
  const std::string forty(40, 'x');
  struct Case {
    std::string what;
    std::string a_text, a_time, b_text, b_time;
    bool same;
  };
  const std::vector<Case> cases = {
      {"white space collapses", "  hello \t\n world ", "9:00", "hello world", "9:00", true},
      {"object marks vanish", "he\uFFFCllo", "9:00", "hello", "9:00", true},
      {"first 40 characters count", forty + "a", "9:00", forty + "b", "9:00", true},
      {"a blank as the 41st character", forty + " tail", "9:00", forty, "9:00", true},
      {"a difference within 40", "a" + forty, "9:00", "b" + forty, "9:00", false},
      {"unicode blanks collapse", "a\u00A0\u2003b", "9:00", "a b", "9:00", true},
      {"equal texts at other times", "ok", "9:00 AM", "ok", "9:05 AM", false},
      {"time before its first dot", "ok", " 9:00.123 ", "ok", "9:00.456", true},
      {"authors do not count", "ok", "9:00", "ok", "9:00", true},
      {"no text: time decides", "", "9:00.1", " \uFFFC ", "9:00.2", true},
      {"no text: other times", "", "9:00", "", "9:01", false},
      {"neither text nor time: one key", "", "", "\uFFFC", " ", true},
      {"text key never equals a time key", "9:00", "", "", "9:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key(c.a_text, c.a_time) == key(c.b_text, c.b_time), c.same) << c.what;
  }
}

TEST(SlackMerge, NewMessagesGoInFrontInTheirOrder) {
  const auto msg = [](std::string text) { return Message{"a", "9:00", std::move(text), false, {}}; };
  std::vector<Message> collected = {msg("c"), msg("d")};
  SeenKeys seen = {slack_dedupe_key(msg("c")), slack_dedupe_key(msg("d"))};
  EXPECT_EQ(merge_new_messages_front(collected, seen, {msg("a"), msg("b"), msg("c"), msg("a")}), 2u);
  std::string texts;
  for (const Message& m : collected) texts += m.text;
  EXPECT_EQ(texts, "abcd");
  EXPECT_EQ(merge_new_messages_front(collected, seen, {msg("b")}), 0u);
}

TEST(SlackAuthorFill, CarriesTheLastAuthorAndDropsLeadingUnattributed) {
  const auto msg = [](std::string author, std::string text) {
    return Message{std::move(author), "", std::move(text), false, {}};
  };
  const std::vector<Message> filled =
      fill_missing_slack_authors({msg("", "x"), msg("Lan", "a"), msg("", "b"), msg("Minh", "c"),
                                  msg("", "d")});
  std::string out;
  for (const Message& m : filled) out += m.author + ":" + m.text + " ";
  EXPECT_EQ(out, "Lan:a Lan:b Minh:c Minh:d ");
}

TEST(SlackPaneSearch, BudgetAndSiblingLimit) {
  FakeClock clock;
  Scene scene = thread_scene(ThreadModel{});
  // 1001 empty groups before the pane: the search gives up on that parent.
  std::vector<platform::SceneNode> crowd(1001, platform::scene_node("Group"));
  Scene crowded = scene;
  auto& children = crowded.windows[0].children;
  children.insert(children.begin(), crowd.begin(), crowd.end());
  for (auto [what, s, budget, found] :
       std::vector<std::tuple<std::string, Scene, std::size_t, bool>>{
           {"found", scene, THREAD_PANE_SEARCH_BUDGET, true},
           {"budget short", scene, 4, false},
           {"too many siblings", crowded, THREAD_PANE_SEARCH_BUDGET, false}}) {
    FakeDesktop desktop(s, clock);
    Result<UiaClient> client = open_uia_client(desktop);
    ASSERT_TRUE(client.ok());
    WindowSearch window = find_slack_window(desktop, client->automation, client->control_view);
    ASSERT_TRUE(window.ok() && window->has_value());
    std::size_t left = budget;
    EXPECT_EQ(find_slack_thread_pane(desktop, client->control_view, **window, 0, left).has_value(),
              found)
        << what;
  }
}

}  // namespace
}  // namespace talvex
