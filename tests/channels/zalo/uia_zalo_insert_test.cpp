#include "channels/zalo/uia_zalo_insert.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/insert_rows.hpp"
#include "channels/zalo/zalo_win.hpp"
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

constexpr platform::WindowHandle ZALO = 0x20;
constexpr platform::WindowHandle OTHER = 0x30;
constexpr std::u16string_view BOX = u"richInput-1";

SceneValue box_value(std::u16string value, std::optional<std::u16string> read_back = std::nullopt,
                     os::Clock::duration apply_after = {}) {
  SceneValue v;
  v.value = std::move(value);
  v.read_back = std::move(read_back);
  v.apply_after = apply_after;
  return v;
}

SceneNode message_box(std::u16string name = u"Nhập @, tin nhắn tới Lan",
                      SceneValue value = box_value(u"draft")) {
  SceneNode box = scene_node("Edit", std::move(name));
  box.automation_id = std::u16string(BOX);
  box.value = std::move(value);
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

// Zalo behind another window, its box holding the user's draft.
Scene zalo_scene(SceneNode box = message_box()) {
  Scene scene;
  scene.windows.push_back(window(OTHER, u"Notes", {scene_node("Edit", u"notes")}));
  scene.windows.push_back(
      window(ZALO, u"Zalo", {scene_node("Group", u"chat", {scene_node("Group", u"", {box})})}));
  scene.foreground = OTHER;
  scene.clipboard = u"old clip";
  return scene;
}

InsertResult clipboard_only(std::string reason) {
  return {.inserted = false, .copied = true,
          .note = reason + " — copied to clipboard, paste with Ctrl+V"};
}

const InsertResult SET{.inserted = true, .copied = false, .note = ""};
const InsertResult PASTED{.inserted = true, .copied = true, .note = ""};

void run(const Row& row, Scene scene = zalo_scene(), std::string_view text = "\n  hello \n\n") {
  for (const platform::ScriptEvent& event : row.script) scene.script.push_back(event);
  FakeDesktop desktop(std::move(scene));
  for (const platform::FailureRun& f : row.failures) {
    desktop.inject_failure(f.op, f.description, f.skip, f.times, f.when);
  }
  Result<InsertResult> got = insert_into_zalo(desktop, desktop.fake_clock(), text, false);
  insert_rows::check(desktop, got, row, BOX, ZALO);
}

TEST(ZaloInsertTest, EachTierAndEachStepsFailure) {
  const SceneValue slow = box_value(u"draft", std::nullopt, 500ms);
  const std::vector<Row> rows = {
      {"value set and verified, trimmed", {}, {}, SET, "", u"hello", u"old clip", false},
      {"SetValue refused: pasted", {failing(DesktopOp::set_value)}, {}, PASTED, "",
       u"drafthello", u"hello", true},
      {"value unreadable before: nothing set, pasted", {failing(DesktopOp::current_value, 0, 1)},
       {}, PASTED, "", u"drafthello", u"hello", true},
      {"value unreadable after: put back, then pasted once",
       {failing(DesktopOp::current_value, 1, 1)}, {}, PASTED, "", u"drafthello", u"hello", true},
      {"not put back: no paste on top", {failing(DesktopOp::current_value, 1, 1),
                                         failing(DesktopOp::set_value, 1, 1)},
       {}, clipboard_only("Couldn't paste into Zalo"), "", u"hello", u"hello", false},
      {"front refused", {failing(DesktopOp::set_value), failing(DesktopOp::set_foreground_window)},
       {}, clipboard_only("Couldn't bring Zalo to the front"), "", u"draft", u"hello", false},
      {"front lost during the waits", {failing(DesktopOp::set_value)},
       {foreground_after(DesktopOp::set_focus, OTHER)},
       clipboard_only("Couldn't bring Zalo to the front"), "", u"draft", u"hello", false},
      {"front lost to nothing", {failing(DesktopOp::set_value)},
       {foreground_after(DesktopOp::set_clipboard_text, std::nullopt)},
       clipboard_only("Couldn't bring Zalo to the front"), "", u"draft", u"hello", false},
      {"focus refused: pasted all the same",
       {failing(DesktopOp::set_value), failing(DesktopOp::set_focus)}, {}, PASTED, "", u"draft",
       u"hello", true},
      {"clipboard failing", {failing(DesktopOp::set_value), failing(DesktopOp::set_clipboard_text)},
       {}, std::nullopt, "clipboard write failed: Access is denied.", u"draft", u"old clip", false},
      {"Ctrl+V not sent", {failing(DesktopOp::set_value), failing(DesktopOp::send_ctrl_v)}, {},
       clipboard_only("Couldn't paste into Zalo"), "", u"draft", u"hello", false},
      {"window handle unavailable",
       {failing(DesktopOp::set_value),
        insert_rows::failing_on_window(DesktopOp::native_window_handle, ZALO)},
       {}, std::nullopt, "Zalo window handle unavailable: Access is denied.", u"draft", u"old clip",
       false},
  };
  for (const Row& row : rows) run(row);

  // A box slower than the wait: the text set is taken back before the
  // paste, so it does not land twice.
  run({"slow box: put back, then pasted once", {}, {}, PASTED, "", u"drafthello", u"hello", true},
      zalo_scene(message_box(u"Nhập @, tin nhắn tới Lan", slow)));
  // Text around what was set still counts.
  run({"read back with a line break", {}, {}, SET, "", u"hello\n", u"old clip", false},
      zalo_scene(message_box(u"Nhập @, tin nhắn tới Lan",
                             box_value(u"draft", u"{}\n"))));
  run({"box in another language", {}, {}, clipboard_only("Couldn't find Zalo's message box"), "",
       u"draft", u"hello", false},
      zalo_scene(message_box(u"Type @, message to Lan")));
}

TEST(ZaloInsertTest, BlankTextOrNoZaloTouchNothing) {
  FakeDesktop desktop(zalo_scene());
  Result<InsertResult> blank = insert_into_zalo(desktop, desktop.fake_clock(), " \n\t\r\n ", true);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "Nothing to insert — the draft was empty.");
  EXPECT_EQ(desktop.total_calls(), 0u);

  Scene without_zalo = zalo_scene();
  without_zalo.windows.pop_back();
  FakeDesktop empty(without_zalo);
  Result<InsertResult> missing = insert_into_zalo(empty, empty.fake_clock(), "hi", false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Zalo isn't running, or its window couldn't be found. Open Zalo and focus a "
            "conversation, then try again.");
  EXPECT_EQ(empty.clipboard(), u"old clip");
  EXPECT_EQ(empty.calls(DesktopOp::set_clipboard_text), 0u);
}

TEST(ZaloInsertTest, OnlyTheFirstInputIsLookedAt) {
  // The first "richInput" has another name; a later one with the
  // placeholder is not tried.
  SceneNode first = message_box(u"Search");
  first.automation_id = u"richInput-search";
  Scene scene = zalo_scene();
  scene.windows.back().children.insert(scene.windows.back().children.begin(), first);
  run({"first input not the box", {}, {}, clipboard_only("Couldn't find Zalo's message box"), "",
       u"draft", u"hello", false},
      scene);
}

TEST(ZaloChannelTest, InsertGoesThroughTheProcessDesktopAndClock) {
  FakeDesktop desktop(zalo_scene());
  platform::ScopedProcessDesktop use_desktop(desktop);
  os::ScopedProcessClock use_clock(desktop.fake_clock());
  const ZaloChannel zalo;
  ChannelResult<InsertResult> done = zalo.insert("hello", InsertOptions{true, false, Scope::auto_});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, SET);
  // The wait is on the clock handed in, not on real time.
  EXPECT_EQ(desktop.elapsed(), 120ms);
  ChannelResult<InsertResult> blank = zalo.insert("  ", InsertOptions{});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), ChannelError::other("Nothing to insert — the draft was empty."));
}

}  // namespace
}  // namespace talvex
