#include "channels/slack/slack_read_win.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/slack/slack_win.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/desktop.hpp"
#include "slack_test_trees.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using namespace slack_test;
using platform::DesktopOp;
using platform::FakeClock;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneNode;

std::vector<UiaNode> rows(std::size_t count, std::string (*id)(std::size_t),
                          std::size_t first = 0) {
  std::vector<UiaNode> out;
  for (std::size_t i = first; i < first + count; ++i) {
    out.push_back(row(id(i), "Lan", "10:" + std::to_string(i), {"m" + std::to_string(i)}));
  }
  return out;
}

SceneNode channel_list(std::size_t count) { return to_scene(list(rows(count, channel_id))); }
SceneNode thread_list(std::size_t count, std::string label = {}) {
  return to_scene(list(rows(count, thread_id), std::move(label)));
}

Scene slack_scene(std::vector<SceneNode> children,
                  std::u16string title = u"general - Acme - Slack") {
  Scene scene;
  scene.windows.push_back(slack_window(std::move(children), std::move(title)));
  return scene;
}

TEST(SlackRead, NoSlackWindowGivesTheFixedNotRunningResult) {
  Scene scene;
  scene.windows.push_back(slack_window({}, u"Slack helper"));
  scene.windows.back().class_name = u"Other";
  FakeClock clock;
  FakeDesktop desktop(std::move(scene), clock);
  Result<ConversationRead> read = read_slack_conversation(desktop, clock, Scope::thread);
  ASSERT_TRUE(read.ok()) << read.error();
  ConversationRead expected;
  expected.note =
      "Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a "
      "conversation, then try again.";
  expected.coverage = {.found = true, .read = 0, .total = std::nullopt};
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(clock.elapsed(), 0ms);
}

TEST(SlackRead, ReadsTheChannelWithItsLabelPidAndOwnName) {
  SceneNode me = platform::scene_node("Button", u"Lan Tran (you)");
  FakeClock clock;
  FakeDesktop desktop(slack_scene({me, channel_list(3)}, u"  dev-team - Acme - Slack "), clock);
  Result<ConversationRead> read = read_slack_conversation(desktop, clock, Scope::auto_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->trusted);
  EXPECT_EQ(read->pid, 4242);
  EXPECT_EQ(read->conversation, "dev-team");
  EXPECT_EQ(read->kind, std::nullopt);
  EXPECT_EQ(read->scope, Scope::channel);
  ASSERT_EQ(read->messages.size(), 3u);
  EXPECT_EQ(read->messages[2].text, "m2");
  EXPECT_EQ(read->note, "");
  EXPECT_EQ(read->coverage, (Coverage{.found = true, .read = 3, .total = std::nullopt}));
  EXPECT_EQ(read->currentUser, "Lan Tran");
}

TEST(SlackRead, ThreadTotalOnlyWhenAboveTheRowsRead) {
  struct Case {
    std::size_t rows;
    std::optional<std::uint64_t> total;
  };
  for (const Case& c : std::vector<Case>{{20, 57}, {57, std::nullopt}, {60, std::nullopt}}) {
    FakeClock clock;
    FakeDesktop desktop(slack_scene({channel_list(2), thread_list(c.rows, "57 replies")}), clock);
    Result<ConversationRead> read = read_slack_conversation(desktop, clock, Scope::auto_);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->scope, Scope::thread);
    EXPECT_EQ(read->coverage.read, c.rows);
    EXPECT_EQ(read->coverage.total, c.total) << c.rows;
  }
}

TEST(SlackRead, AskedThreadWithoutAThreadIsNotFound) {
  FakeClock clock;
  FakeDesktop desktop(slack_scene({channel_list(2)}), clock);
  Result<ConversationRead> read = read_slack_conversation(desktop, clock, Scope::thread);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->scope, Scope::thread);
  EXPECT_TRUE(read->messages.empty());
  EXPECT_EQ(read->coverage, (Coverage{.found = false, .read = 0, .total = std::nullopt}));
}

// The snapshot loop: one snapshot every 200 ms until the row count holds
// still (not at 0), else 4 s; the snapshot with the most rows wins, a later
// one a tie.
TEST(SlackRead, SnapshotLoopKeepsTheBestSnapshotUntilTheListSettles) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::chrono::milliseconds, std::size_t>> versions;  // time, rows
    std::size_t messages;
    std::chrono::milliseconds took;
  };
  const std::vector<Case> cases = {
      {"settled at once", {{0ms, 4}}, 4, 200ms},
      {"empty, then filling", {{0ms, 0}, {300ms, 5}}, 5, 600ms},
      {"shrinking after a peak", {{0ms, 3}, {150ms, 8}, {350ms, 2}}, 8, 600ms},
      {"never populated", {{0ms, 0}}, 0, 4000ms},
      {"never settles", {}, 0, 4000ms},
  };
  for (const Case& c : cases) {
    Scene scene = slack_scene({});
    for (const auto& [at, count] : c.versions) {
      scene.windows[0].versions.push_back({at, {channel_list(count)}});
    }
    if (c.versions.empty()) {
      // A row more on every look: the count never repeats.
      for (int i = 0; i <= 25; ++i) {
        scene.windows[0].versions.push_back(
            {std::chrono::milliseconds(200 * i), {channel_list(static_cast<std::size_t>(i))}});
      }
    }
    FakeClock clock;
    FakeDesktop desktop(std::move(scene), clock);
    Result<ConversationRead> read = read_slack_conversation(desktop, clock, Scope::channel);
    ASSERT_TRUE(read.ok()) << read.error();
    const std::size_t expected = c.versions.empty() ? 20 : c.messages;
    EXPECT_EQ(read->messages.size(), expected) << c.what;
    EXPECT_EQ(clock.elapsed(), c.took) << c.what;
  }
}

TEST(SlackRead, AutomationFailuresAreTheReadsError) {
  struct Case {
    DesktopOp op;
    std::string error;
  };
  const std::vector<Case> cases = {
      {DesktopOp::init_com, "UIA init failed: boom"},
      {DesktopOp::create_automation, "UIA init failed: boom"},
      {DesktopOp::control_view_walker, "UIA control-view walker unavailable: boom"},
      {DesktopOp::root_element, "UIA root element unavailable: boom"},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop(slack_scene({channel_list(1)}));
    desktop.inject_failure(c.op, "boom");
    platform::ScopedProcessDesktop installed(desktop);
    os::ScopedProcessClock clock(desktop.fake_clock());
    ChannelResult<ConversationRead> read = SlackChannel().read(Scope::auto_);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), ChannelError::other(c.error));
  }
}

TEST(SlackRead, ChannelReadsThroughTheProcessDesktopAndClock) {
  FakeDesktop desktop(slack_scene({channel_list(2), thread_list(3)}));
  platform::ScopedProcessDesktop installed(desktop);
  os::ScopedProcessClock clock(desktop.fake_clock());
  ChannelResult<ConversationRead> read = SlackChannel().read(Scope::auto_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->scope, Scope::thread);
  EXPECT_EQ(read->messages.size(), 3u);
  EXPECT_EQ(desktop.fake_clock().elapsed(), 200ms);
}

}  // namespace
}  // namespace talvex
