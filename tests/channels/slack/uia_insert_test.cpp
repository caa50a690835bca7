#include "channels/slack/uia_insert.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/insert_rows.hpp"
#include "channels/slack/slack_win.hpp"
#include "channels/slack/slack_window_finder.hpp"
#include "channels/uia.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using insert_rows::failing;
using insert_rows::foreground_after;
using insert_rows::Row;
using platform::DesktopOp;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneNode;
using platform::SceneValue;
using platform::SceneWindow;
using platform::scene_node;

constexpr platform::WindowHandle SLACK = 0x10;
constexpr platform::WindowHandle OTHER = 0x30;

SceneNode with_class(SceneNode node, std::u16string class_name) {
  node.class_name = std::move(class_name);
  return node;
}

SceneNode composer(std::u16string aid, std::u16string name, std::u16string value = u"draft") {
  SceneNode box = with_class(scene_node("Edit", std::move(name)), u"ql-editor c-texty_input_unstyled");
  box.automation_id = std::move(aid);
  SceneValue v;
  v.value = std::move(value);
  box.value = std::move(v);
  return box;
}

SceneWindow window(platform::WindowHandle handle, std::u16string title,
                   std::vector<SceneNode> children) {
  SceneWindow w;
  w.handle = handle;
  w.pid = static_cast<std::uint32_t>(handle);
  w.class_name = u"Chrome_WidgetWin_1";
  w.title = std::move(title);
  w.rect = {0, 0, 800, 600};
  w.children = std::move(children);
  return w;
}

// Slack behind another window, with a thread open: the conversation's box
// first in the tree, the thread's after it.
Scene slack_scene(std::vector<SceneNode> slack_children = {}) {
  if (slack_children.empty()) {
    slack_children = {
        with_class(scene_node("Group", u"", {composer(u"channel-box", u"Message to #general")}),
                   u"p-view_contents p-view_contents--primary"),
        with_class(scene_node("Group", u"", {composer(u"thread-box", u"Reply…", u"")}),
                   u"p-view_contents--secondary"),
    };
  }
  Scene scene;
  scene.windows.push_back(window(OTHER, u"Notes", {}));
  scene.windows.push_back(window(SLACK, u"general - Acme - Slack ", std::move(slack_children)));
  scene.foreground = OTHER;
  scene.clipboard = u"old clip";
  return scene;
}

InsertResult clipboard_only(std::string reason) {
  return {false, true, reason + " — copied to clipboard, paste with Ctrl+V"};
}

const InsertResult SET{true, false, ""};
const InsertResult PASTED{true, true, ""};

void run(const Row& row, Scene scene = slack_scene(), std::string_view scope = "auto") {
  for (const platform::ScriptEvent& event : row.script) scene.script.push_back(event);
  FakeDesktop desktop(std::move(scene));
  for (const platform::FailureRun& f : row.failures) {
    desktop.inject_failure(f.op, f.description, f.skip, f.times, f.when);
  }
  Result<InsertResult> got = insert_into_slack(desktop, desktop.fake_clock(), "hello", scope);
  insert_rows::check(desktop, got, row, u"channel-box", SLACK);
}

TEST(SlackInsertTest, EachTierAndEachStepsFailure) {
  const std::vector<Row> rows = {
      {"value set and verified", {}, {}, SET, "", u"hello", u"old clip", false},
      {"SetValue refused: pasted", {failing(DesktopOp::set_value)}, {}, PASTED, "", u"drafthello",
       u"hello", true},
      {"value unreadable after: put back, then pasted once",
       {failing(DesktopOp::current_value, 1, 1)}, {}, PASTED, "", u"drafthello", u"hello", true},
      {"value unreadable before: nothing set, pasted", {failing(DesktopOp::current_value, 0, 1)},
       {}, PASTED, "", u"drafthello", u"hello", true},
      {"not put back: no paste on top",
       {failing(DesktopOp::current_value, 1, 1), failing(DesktopOp::set_value, 1, 1)}, {},
       clipboard_only("Couldn't paste into Slack"), "", u"hello", u"hello", false},
      {"front refused", {failing(DesktopOp::set_value), failing(DesktopOp::set_foreground_window)},
       {}, clipboard_only("Couldn't bring Slack to the front"), "", u"draft", u"hello", false},
      {"front lost during the waits", {failing(DesktopOp::set_value)},
       {foreground_after(DesktopOp::set_focus, OTHER)},
       clipboard_only("Couldn't bring Slack to the front"), "", u"draft", u"hello", false},
      {"front lost after a refused focus",
       {failing(DesktopOp::set_value), failing(DesktopOp::set_focus)},
       {foreground_after(DesktopOp::set_focus, OTHER)},
       clipboard_only("Couldn't bring Slack to the front"), "", u"draft", u"hello", false},
      {"clipboard failing", {failing(DesktopOp::set_value), failing(DesktopOp::set_clipboard_text)},
       {}, std::nullopt, "clipboard write failed: Access is denied.", u"draft", u"old clip", false},
      {"Ctrl+V not sent", {failing(DesktopOp::set_value), failing(DesktopOp::send_ctrl_v)}, {},
       clipboard_only("Couldn't paste into Slack"), "", u"draft", u"hello", false},
      {"window handle unavailable",
       {failing(DesktopOp::set_value),
        insert_rows::failing_on_window(DesktopOp::native_window_handle, SLACK)},
       {}, std::nullopt, "Slack window handle unavailable: Access is denied.", u"draft",
       u"old clip", false},
  };
  for (const Row& row : rows) run(row);

  // Slack rewrote what it got: the check fails, the draft is put back, and
  // the paste goes to the chosen box.
  Scene rewriting = slack_scene();
  SceneNode& box = rewriting.windows.back().children[0].children[0];
  box.value->read_back = u"{}";
  box.value->apply_after = 300ms;
  run({"applied too late: put back, pasted once", {}, {}, PASTED, "", u"drafthello", u"hello",
       true},
      rewriting);

  run({"no message box", {}, {}, clipboard_only("Couldn't find Slack's message box"), "",
       std::nullopt, u"hello", false},
      slack_scene({scene_node("Group", u"nothing here")}));
}

TEST(SlackInsertTest, AFocusRefusalIsToldOnStandardError) {
  FakeDesktop desktop(slack_scene());
  desktop.inject_failure(DesktopOp::set_value, "Access is denied.");
  desktop.inject_failure(DesktopOp::set_focus, "The element is not available.");
  testing::internal::CaptureStderr();
  Result<InsertResult> got = insert_into_slack(desktop, desktop.fake_clock(), "hello", "auto");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, PASTED);
  EXPECT_EQ(err,
            "[uia/slack] composer set_focus failed (The element is not available.) — relying on "
            "Slack's focus\n");
}

TEST(SlackInsertTest, ABlankTextChangesNothing) {
  for (std::string_view blank : {"", "   ", "\n\t "}) {
    FakeDesktop desktop(slack_scene());
    Result<InsertResult> got = insert_into_slack(desktop, desktop.fake_clock(), blank, "thread");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Nothing to insert — the draft was empty.");
    EXPECT_EQ(desktop.total_calls(), 0u);
    EXPECT_EQ(desktop.value_of(u"channel-box"), u"draft");
    EXPECT_EQ(desktop.clipboard(), u"old clip");
  }
  // Any other text goes in exactly as given.
  FakeDesktop desktop(slack_scene());
  ASSERT_TRUE(insert_into_slack(desktop, desktop.fake_clock(), "  hi\n", "auto").ok());
  EXPECT_EQ(desktop.value_of(u"channel-box"), u"  hi\n");
}

TEST(SlackInsertTest, NotRunningIsAnError) {
  Scene scene = slack_scene();
  scene.windows.pop_back();
  FakeDesktop desktop(scene);
  Result<InsertResult> got = insert_into_slack(desktop, desktop.fake_clock(), "hi", "auto");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(),
            "Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a "
            "conversation, then try again.");
  EXPECT_EQ(desktop.clipboard(), u"old clip");
}

TEST(SlackInsertTest, TheScopePicksTheBox) {
  struct Case {
    std::string scope;
    std::u16string used;
  };
  for (const Case& c : std::vector<Case>{{"thread", u"thread-box"}, {"selected", u"thread-box"},
                                         {"auto", u"channel-box"}, {"channel", u"channel-box"},
                                         {"entire", u"channel-box"}}) {
    FakeDesktop desktop(slack_scene());
    ASSERT_TRUE(insert_into_slack(desktop, desktop.fake_clock(), "hello", c.scope).ok());
    ASSERT_EQ(desktop.value_writes().size(), 1u) << c.scope;
    EXPECT_EQ(desktop.value_writes()[0].automation_id, c.used) << c.scope;
  }
}

TEST(SlackInsertTest, CandidatesCarryTheNearestContext) {
  Scene scene = slack_scene({
      composer(u"a", u"Message to #x"),
      with_class(scene_node("Group", u"", {with_class(
                     scene_node("Group", u"", {composer(u"b", u"Reply…")}),
                     u"p-threads_footer__input")}),
                 u"p-view_contents--primary"),
      with_class(scene_node("Group", u"", {composer(u"c", u"Message to #y")}),
                 u"p-workspace__input"),
      // Tokens compare whole: neither a box nor a mark.
      with_class(scene_node("Group", u"", {with_class(scene_node("Edit", u"x"),
                                                      u"c-texty_input_unstyled-wrapper")}),
                 u"p-view_contents--secondaryish"),
  });
  // A box is not looked into.
  scene.windows.back().children[0].children.push_back(composer(u"inner", u"inner"));
  FakeDesktop desktop(scene);
  Result<UiaClient> client = open_uia_client(desktop);
  ASSERT_TRUE(client.ok());
  WindowSearch window = find_slack_window(desktop, client->automation, client->control_view);
  ASSERT_TRUE(window.ok() && window->has_value());
  std::vector<SlackComposerCandidate> found;
  collect_slack_composers(desktop, client->control_view, **window, std::nullopt, 0, found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "Message to #x");
  EXPECT_EQ(found[0].context, std::nullopt);
  EXPECT_EQ(found[1].context, "thread");
  EXPECT_EQ(found[2].context, "channel");
}

TEST(SlackInsertTest, ChoosingAmongBoxes) {
  const auto boxes = [](std::vector<std::pair<std::string, std::optional<std::string>>> rows) {
    std::vector<SlackComposerCandidate> out;
    for (auto& [name, context] : rows) out.push_back({name, platform::Element(), context});
    return out;
  };
  struct Case {
    std::string label;
    std::vector<SlackComposerCandidate> candidates;
    std::string scope;
    std::size_t chosen;
  };
  const std::vector<Case> cases = {
      {"thread context", boxes({{"Message to #a", "channel"}, {"x", "thread"}}), "thread", 1},
      {"channel context", boxes({{"Reply", "thread"}, {"x", "channel"}}), "auto", 1},
      {"selected wants the thread", boxes({{"a", "channel"}, {"b", "thread"}}), "selected", 1},
      {"thread by name", boxes({{"Message to #a", {}}, {"  Reply…", {}}}), "thread", 1},
      {"channel by name", boxes({{"Reply…", {}}, {" Message to #a", {}}}), "channel", 1},
      {"auto takes any fitting name", boxes({{"x", {}}, {"Reply…", {}}}), "auto", 1},
      {"channel falls back to any fitting name", boxes({{"x", {}}, {"Reply", {}}}), "channel", 1},
      {"no fitting name: thread takes the last", boxes({{"a", {}}, {"b", {}}, {"c", {}}}),
       "thread", 2},
      {"no fitting name: channel takes the first", boxes({{"a", {}}, {"b", {}}, {"c", {}}}),
       "channel", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_slack_composer(c.candidates, c.scope), c.chosen) << c.label;
  }
}

TEST(SlackChannelTest, InsertUsesTheOptionsScope) {
  FakeDesktop desktop(slack_scene());
  platform::ScopedProcessDesktop use_desktop(desktop);
  os::ScopedProcessClock use_clock(desktop.fake_clock());
  const SlackChannel slack;
  ChannelResult<InsertResult> done = slack.insert("hello", InsertOptions{false, false, Scope::thread});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, SET);
  EXPECT_EQ(desktop.value_of(u"thread-box"), u"hello");
  EXPECT_EQ(desktop.value_of(u"channel-box"), u"draft");
  ChannelResult<InsertResult> blank = slack.insert(" ", InsertOptions{});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), ChannelError::other("Nothing to insert — the draft was empty."));
}

}  // namespace
}  // namespace talvex
