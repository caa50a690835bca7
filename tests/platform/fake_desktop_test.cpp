#include "platform/fake/desktop.hpp"

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/foreground_win.hpp"
#include "channels/registry.hpp"
#include "channels/slack/slack_window_finder.hpp"
#include "channels/uia.hpp"
#include "channels/whatsapp/whatsapp_window_finder.hpp"
#include "base/unicode.hpp"
#include "support/printers.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using platform::DesktopOp;
using platform::Element;
using platform::FakeDesktop;
using platform::Scene;
using platform::SceneNode;
using platform::SceneWindow;
using platform::scene_node;

const std::filesystem::path FIXTURES = std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop";

// One line per node: role, quoted name, then #automation id and .class when
// set, indented by depth.
void outline_into(const UiaNode& node, int depth, std::string& out) {
  out += std::string(2 * depth, ' ') + node.role + " \"" + node.name + "\"";
  if (!node.automation_id.empty()) out += " #" + node.automation_id;
  if (!node.class_name.empty()) out += " ." + node.class_name;
  out += '\n';
  for (const UiaNode& child : node.children) outline_into(child, depth + 1, out);
}

std::string outline(const UiaNode& node) {
  std::string out;
  outline_into(node, 0, out);
  return out;
}

std::string names(const UiaNode& node) {
  std::string out;
  for (const UiaNode& child : node.children) out += (out.empty() ? "" : ",") + child.name;
  return out;
}

SceneWindow plain_window(platform::WindowHandle handle, std::vector<SceneNode> children = {}) {
  SceneWindow w;
  w.handle = handle;
  w.pid = static_cast<std::uint32_t>(handle);
  w.title = u"W";
  w.class_name = u"Chrome_WidgetWin_1";
  w.rect = {0, 0, 1000, 800};
  w.children = std::move(children);
  return w;
}

Scene scene_of(std::vector<SceneWindow> windows) {
  Scene scene;
  scene.windows = std::move(windows);
  return scene;
}

// The first window's element, through a fresh client.
struct Walk {
  explicit Walk(FakeDesktop& d) : desktop(d) {
    Result<UiaClient> c = open_uia_client(desktop, UiaViews::control_and_raw);
    EXPECT_TRUE(c.ok());
    client = *c;
    Result<Element> root = desktop.root_element(client.automation);
    platform::Step first = desktop.first_child(client.control_view, *root, {});
    EXPECT_TRUE(first.ok() && first->has_value());
    window = **first;
  }
  UiaNode snapshot(bool raw = false) {
    std::size_t budget = UIA_NODE_BUDGET;
    return build_uia_snapshot(desktop, raw ? client.raw_view : client.control_view, window, 0,
                              budget, false);
  }
  FakeDesktop& desktop;
  UiaClient client;
  Element window;
};

TEST(FakeDesktopSceneTest, AFixtureSceneEndToEnd) {
  Result<Scene> scene = platform::load_scene_file(FIXTURES / "three_apps.json");
  ASSERT_TRUE(scene.ok()) << scene.error();
  FakeDesktop desktop(std::move(scene).value());
  platform::FakeClock& clock = desktop.fake_clock();

  // Slack is in front; its title comes trimmed.
  EXPECT_EQ(detect_foreground_conversation(desktop),
            (ConversationKey{"general - Acme - Slack", ChatApp::slack}));
  EXPECT_EQ(foreground_window_center(desktop, "Slack"), (WindowCenter{740.0, 450.0}));

  Result<UiaClient> client = open_uia_client(desktop, UiaViews::control_and_raw);
  ASSERT_TRUE(client.ok());
  WindowSearch slack = find_slack_window(desktop, client->automation, client->control_view);
  ASSERT_TRUE(slack.ok() && slack->has_value());
  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode tree = build_uia_snapshot(desktop, client->control_view, **slack, 0, budget, true);
  // The control view shows the hidden container's text in its place.
  EXPECT_EQ(outline(tree),
            "Window \"  general - Acme - Slack  \" .Chrome_WidgetWin_1\n"
            "  Document \"\" #RootWebArea .p-client\n"
            "    Group \"\" .p-view_contents p-view_contents--primary\n"
            "      ListItem \"\" #message-list_1712345678.000100 .c-message_kit__hover\n"
            "        Button \"Lan\" .c-message__sender_button\n"
            "        Text \"Shipping the build today?\"\n"
            "      Text \"Today\"\n"
            "      Edit \"Message to #general\" .c-texty_input_unstyled\n");
  EXPECT_EQ(tree.x, 100);
  EXPECT_EQ(tree.width, 1280);
  budget = UIA_NODE_BUDGET;
  UiaNode raw = build_uia_snapshot(desktop, client->raw_view, **slack, 0, budget, false);
  EXPECT_EQ(raw.children[0].children[0].children[1].class_name, "c-virtual_list__sticky_container");

  // The message box rewrites what it gets.
  std::optional<Element> box = find_value_capable(desktop, client->control_view, **slack, 0);
  ASSERT_TRUE(box);
  Result<platform::ValuePattern> value = value_pattern_of(desktop, *box);
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(desktop.set_value(*value, u"hi").ok());
  EXPECT_EQ(*desktop.current_value(*value), u"hi\n");

  // WhatsApp: its document has a selection, and a nameless row whose name
  // comes from its text range.
  WindowSearch whatsapp = find_whatsapp_window(desktop, client->automation, client->control_view);
  ASSERT_TRUE(whatsapp.ok() && whatsapp->has_value());
  std::optional<Element> doc = find_by_automation_id_prefix(desktop, client->control_view,
                                                            **whatsapp, "RootWebArea", 0, 8000);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*read_selected_text(desktop, *doc), "ok thanks");
  Result<platform::TextPattern> text = desktop.text_pattern(*doc);
  ASSERT_TRUE(text.ok());
  NameFallback from_range = [&](const Element& e, std::string_view) -> std::optional<std::string> {
    Result<platform::TextRange> range = desktop.range_from_child(*text, e);
    if (!range) return std::nullopt;
    Result<std::u16string> t = desktop.range_text(*range);
    return t ? std::optional<std::string>(unicode::from_utf16(*t)) : std::nullopt;
  };
  budget = UIA_NODE_BUDGET;
  UiaNode rows = build_uia_snapshot(desktop, client->control_view, *doc, 0, budget, true, from_range);
  EXPECT_EQ(rows.children.at(0).name, "Alice: lunch? 12:01 PM");

  // The content window belongs to WhatsApp's window.
  std::optional<Element> content = find_by_class_name_prefix(
      desktop, client->control_view, **whatsapp, "Chrome_WidgetWin_1", 0, 8000);
  ASSERT_TRUE(content);
  EXPECT_EQ(desktop.root_ancestor(*desktop.native_window_handle(*content)), 8192u);

  // Zalo's process cannot be opened: the probes see nothing.
  desktop.set_foreground(12288);
  EXPECT_EQ(foreground_window_title(desktop, "Zalo"), std::nullopt);
  EXPECT_EQ(detect_foreground_conversation(desktop), std::nullopt);

  // At 1 s WhatsApp comes to the front, under its WhatsApp.Root process.
  clock.advance(1s);
  EXPECT_EQ(detect_foreground_conversation(desktop),
            (ConversationKey{"WhatsApp", ChatApp::whatsapp}));
  EXPECT_EQ(desktop.window_from_point({640, 400}), 8192u);

  // The first clipboard write takes the foreground away.
  EXPECT_EQ(desktop.clipboard(), u"earlier text");
  ASSERT_TRUE(desktop.set_clipboard_text(u"reply").ok());
  EXPECT_EQ(desktop.foreground(), std::nullopt);
  EXPECT_EQ(desktop.clipboard(), u"reply");
}

TEST(FakeDesktopTest, TheControlViewShowsTheChildrenOfHiddenNodesInTheirPlace) {
  SceneNode inner = scene_node("Group", u"H2", {scene_node("Text", u"b")});
  inner.control_view = false;
  SceneNode outer = scene_node("Group", u"H1", {scene_node("Text", u"a"), inner, scene_node("Text", u"c")});
  outer.control_view = false;
  SceneNode empty_hidden = scene_node("Group", u"H3");
  empty_hidden.control_view = false;
  FakeDesktop desktop(scene_of({plain_window(1, {outer, empty_hidden, scene_node("Text", u"d")})}));
  Walk walk(desktop);
  EXPECT_EQ(names(walk.snapshot()), "a,b,c,d");
  EXPECT_EQ(names(walk.snapshot(true)), "H1,H3,d");
}

TEST(FakeDesktopTest, ALaterTreeVersionReplacesTheEarlierOne) {
  SceneWindow w = plain_window(1, {scene_node("Text", u"v0")});
  w.versions = {{400ms, {scene_node("Text", u"v2")}}, {200ms, {scene_node("Text", u"v1")}}};
  platform::FakeClock clock;
  clock.advance(5s);  // the desktop counts from its own start
  FakeDesktop desktop(scene_of({w}), clock);
  Walk walk(desktop);
  platform::Step old = desktop.first_child(walk.client.control_view, walk.window, {});
  ASSERT_TRUE(old.ok() && old->has_value());

  EXPECT_EQ(names(walk.snapshot()), "v0");
  clock.sleep_for(199ms);
  EXPECT_EQ(names(walk.snapshot()), "v0");
  clock.sleep_for(1ms);
  EXPECT_EQ(names(walk.snapshot()), "v1");
  // An element of the earlier tree is gone.
  Result<std::u16string> gone = desktop.name(**old);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "The element is not available.");
  clock.advance(200ms);
  EXPECT_EQ(names(walk.snapshot()), "v2");
  EXPECT_EQ(desktop.elapsed(), 400ms);
}

TEST(FakeDesktopTest, ACallLooksOnlyAtTheTreeVersionsThatCameDue) {
  // 300 windows, each with a later tree at 100 ms (a count does not need
  // thousands; every scene of this program is replayed at its end).
  std::vector<SceneWindow> windows;
  for (platform::WindowHandle handle = 1; handle <= 300; ++handle) {
    SceneWindow w = plain_window(handle, {scene_node("Text", u"v0")});
    w.title = u"window " + unicode::to_utf16(std::to_string(handle));
    w.versions = {{100ms, {scene_node("Text", u"v1")}}};
    windows.push_back(std::move(w));
  }
  platform::FakeClock clock;
  FakeDesktop desktop(scene_of(std::move(windows)), clock);
  Walk walk(desktop);
  const std::size_t start = desktop.version_checks();
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(desktop.window_text(300, 64).ok());
  EXPECT_EQ(desktop.version_checks() - start, 200u);
  EXPECT_EQ(names(walk.snapshot()), "v0");

  clock.advance(100ms);
  const std::size_t before = desktop.version_checks();
  Result<std::u16string> title = desktop.window_text(300, 64);
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(*title, u"window 300");
  // Each window's switch once, and the one look that finds nothing more due.
  EXPECT_EQ(desktop.version_checks() - before, 300u + 1u);
  EXPECT_EQ(names(walk.snapshot()), "v1");
  const std::size_t after = desktop.version_checks();
  EXPECT_TRUE(desktop.window_rect(299).ok());
  EXPECT_EQ(desktop.version_checks() - after, 1u);
}

TEST(FakeDesktopTest, ValuesAreSetReadBackAndPasted) {
  SceneNode box = scene_node("Edit", u"box");
  box.automation_id = u"richInput";
  box.value = platform::SceneValue{u"draft", true, u"\u200E{} "};
  SceneNode locked = scene_node("Edit", u"locked");
  locked.value = platform::SceneValue{u"", false, std::nullopt};
  Scene scene = scene_of({plain_window(1, {box, locked}), plain_window(2)});
  scene.foreground = 1;
  FakeDesktop desktop(std::move(scene));
  Walk walk(desktop);
  platform::Step b = desktop.first_child(walk.client.control_view, walk.window, {});
  platform::Step l = desktop.next_sibling(walk.client.control_view, **b, {});

  Result<platform::ValuePattern> pb = desktop.value_pattern(**b);
  ASSERT_TRUE(pb.ok());
  EXPECT_EQ(*desktop.current_value(*pb), u"draft");
  ASSERT_TRUE(desktop.set_value(*pb, u"ok").ok());
  EXPECT_EQ(*desktop.current_value(*pb), u"\u200Eok ");
  Status refused = desktop.set_value(*desktop.value_pattern(**l), u"x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The element is read-only.");
  ASSERT_EQ(desktop.value_writes().size(), 1u);
  EXPECT_EQ(desktop.value_writes()[0].automation_id, u"richInput");

  // Ctrl+V reaches the focused box only while its window is in front.
  ASSERT_TRUE(desktop.set_focus(**b).ok());
  ASSERT_TRUE(desktop.set_clipboard_text(u"+1").ok());
  ASSERT_TRUE(desktop.send_ctrl_v().ok());
  EXPECT_EQ(desktop.value_of(u"richInput"), u"\u200Eok +1");
  desktop.set_foreground(2);
  ASSERT_TRUE(desktop.send_ctrl_v().ok());
  EXPECT_EQ(desktop.value_of(u"richInput"), u"\u200Eok +1");
  const std::vector<platform::InputEvent> input = desktop.input();
  ASSERT_EQ(input.size(), 2u);
  EXPECT_EQ(input[0].kind, platform::InputEvent::Kind::ctrl_v);
  EXPECT_EQ(input[0].pasted, u"+1");
  EXPECT_EQ(input[1].foreground, 2u);
  EXPECT_EQ(desktop.focused_automation_id(), u"richInput");
}

TEST(FakeDesktopTest, WheelNotchesScrollTheListUnderTheCursor) {
  platform::SceneScroll scroll;
  for (int i = 0; i < 20; ++i) scroll.items.push_back(scene_node("Text", unicode::to_utf16(std::to_string(i))));
  scroll.page = 5;
  scroll.position = 10;
  scroll.step = 3;
  SceneNode pane = scene_node("Pane", u"pane", {scene_node("Text", u"header")});
  pane.automation_id = u"thread";
  pane.rect = {600, 100, 1000, 800};
  pane.scroll = scroll;
  Scene scene = scene_of({plain_window(1, {pane})});
  scene.foreground = 1;
  FakeDesktop desktop(std::move(scene));
  Walk walk(desktop);
  platform::Step first_pane = desktop.first_child(walk.client.control_view, walk.window, {});
  auto shown = [&] {
    std::size_t budget = UIA_NODE_BUDGET;
    return names(build_uia_snapshot(desktop, walk.client.control_view, walk.window, 0, budget, false)
                     .children.at(0));
  };
  EXPECT_EQ(shown(), "header,10,11,12,13,14");
  platform::Step item = desktop.first_child(walk.client.control_view, **first_pane, {});
  item = desktop.next_sibling(walk.client.control_view, **item, {});  // "10"

  // Outside the pane nothing moves.
  ASSERT_TRUE(desktop.set_cursor_pos({100, 100}).ok());
  ASSERT_TRUE(desktop.send_wheel(120).ok());
  EXPECT_EQ(desktop.scroll_position(u"thread"), 10u);

  ASSERT_TRUE(desktop.set_cursor_pos({800, 450}).ok());
  ASSERT_TRUE(desktop.send_wheel(120).ok());
  EXPECT_EQ(shown(), "header,7,8,9,10,11");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(desktop.send_wheel(120).ok());
  EXPECT_EQ(desktop.scroll_position(u"thread"), 0u);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(desktop.send_wheel(-120).ok());
  EXPECT_EQ(desktop.scroll_position(u"thread"), 15u);
  EXPECT_EQ(shown(), "header,15,16,17,18,19");
  // An item that scrolled out is gone.
  EXPECT_FALSE(desktop.name(**item).ok());

  const std::vector<platform::InputEvent> input = desktop.input();
  ASSERT_EQ(input.size(), 15u);
  EXPECT_EQ(input[1].cursor, (platform::Point{800, 450}));
  EXPECT_EQ(input[1].delta, 120);
  EXPECT_EQ(input.back().delta, -120);
}

TEST(FakeDesktopTest, ScriptedForegroundChangesFollowTheClockOrACall) {
  Scene scene = scene_of({plain_window(1), plain_window(2), plain_window(3)});
  scene.foreground = 1;
  scene.script.push_back({500ms, std::nullopt, 1, {}, 2});
  scene.script.push_back({std::nullopt, DesktopOp::window_rect, 2, 300ms, 3});
  FakeDesktop desktop(std::move(scene));
  os::Clock& clock = desktop.clock();

  ASSERT_TRUE(desktop.window_rect(1).ok());
  clock.sleep_for(499ms);
  EXPECT_EQ(desktop.foreground_window(), 1u);
  clock.sleep_for(1ms);
  EXPECT_EQ(desktop.foreground_window(), 2u);
  ASSERT_TRUE(desktop.window_rect(1).ok());  // the second call: 300 ms later, window 3
  clock.sleep_for(299ms);
  EXPECT_EQ(desktop.foreground_window(), 2u);
  clock.sleep_for(1ms);
  EXPECT_EQ(desktop.foreground_window(), 3u);
  // Windows may refuse to change the foreground.
  SceneWindow stubborn = plain_window(4);
  stubborn.failures[DesktopOp::set_foreground_window] = "Access is denied.";
  FakeDesktop other(scene_of({plain_window(1), stubborn}));
  EXPECT_TRUE(other.set_foreground_window(1).ok());
  EXPECT_EQ(other.set_foreground_window(4).error(), "Access is denied.");
  EXPECT_EQ(other.foreground(), 1u);
}

// A property that cannot be read cannot be fetched along with a step either,
// whether it fails on one element or on every one.
TEST(FakeDesktopTest, AFailingPropertyIsAbsentAlsoWhenAStepFetchesIt) {
  struct Case {
    std::string label;
    bool everywhere;
  };
  for (const Case& c : {Case{"on the element", false}, Case{"on every element", true}}) {
    SceneNode text = scene_node("Text", u"hello");
    text.class_name = u"bubble";
    Scene scene = scene_of({plain_window(1, {text})});
    if (c.everywhere) {
      scene.failures[DesktopOp::name] = "Access is denied.";
    } else {
      scene.windows[0].children[0].failures[DesktopOp::name] = "Access is denied.";
    }
    FakeDesktop desktop(std::move(scene));
    Walk walk(desktop);
    platform::Step step = desktop.first_child(walk.client.control_view, walk.window,
                                              platform::Property::name | platform::Property::class_name);
    ASSERT_TRUE(step.ok() && step->has_value()) << c.label;
    const platform::CachedProperties& cached = (*step)->cached();
    EXPECT_TRUE(cached.fetched.has(platform::Property::name)) << c.label;
    EXPECT_EQ(cached.name, std::nullopt) << c.label;
    EXPECT_EQ(cached.class_name, u"bubble") << c.label;
    EXPECT_FALSE(desktop.name(**step).ok()) << c.label;
    EXPECT_EQ(walk.snapshot().children.at(0).name, "") << c.label;
  }
}

TEST(FakeDesktopTest, InjectedFailuresHitTheChosenCalls) {
  FakeDesktop desktop(scene_of({plain_window(1)}));
  desktop.inject_failure(DesktopOp::window_rect, "Invalid window handle.", 1, 2);
  std::vector<bool> ok;
  for (int i = 0; i < 5; ++i) ok.push_back(desktop.window_rect(1).ok());
  EXPECT_EQ(ok, (std::vector<bool>{true, false, false, true, true}));
  EXPECT_EQ(desktop.calls(DesktopOp::window_rect), 5u);
  desktop.reset_calls();
  EXPECT_EQ(desktop.total_calls(), 0u);

  // Optional answers turn into none.
  desktop.set_foreground(1);
  desktop.inject_failure(DesktopOp::foreground_window, "ignored", 0, 1);
  EXPECT_EQ(desktop.foreground_window(), std::nullopt);
  EXPECT_EQ(desktop.foreground_window(), 1u);
}

TEST(FakeDesktopTest, HandlesOfAnotherDesktopAreRefused) {
  FakeDesktop one(scene_of({plain_window(1, {scene_node("Text", u"t")})}));
  FakeDesktop two(scene_of({plain_window(1, {scene_node("Text", u"t")})}));
  Walk walk(one);
  Result<std::u16string> name = two.name(walk.window);
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error(), "The handle is invalid.");
  EXPECT_FALSE(two.first_child(walk.client.control_view, walk.window, {}).ok());
}

// A desktop that is destroyed and replaced by a new one at the same address
// must not take the old one's handles for its own: their node indices point
// past the new node table.
TEST(FakeDesktopTest, HandlesOfADestroyedDesktopAreRefusedEvenAtTheSameAddress) {
  alignas(FakeDesktop) unsigned char storage[sizeof(FakeDesktop)];
  std::vector<SceneNode> rows(50, scene_node("Edit", u"row"));
  rows.back().value = platform::SceneValue{u"v"};
  auto* first = new (storage) FakeDesktop(scene_of({plain_window(1, rows)}));
  platform::Walker walker;
  Element last;
  platform::Automation automation;
  {
    Walk walk(*first);
    walker = walk.client.control_view;
    automation = walk.client.automation;
    platform::Step step = first->first_child(walker, walk.window, {});
    while (step.ok() && step->has_value()) {
      last = **step;
      step = first->next_sibling(walker, last, {});
    }
    ASSERT_EQ(*first->name(last), u"row");
  }
  first->~FakeDesktop();
  auto* second = new (storage) FakeDesktop(scene_of({plain_window(1)}));
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));

  const std::string invalid = "The handle is invalid.";
  EXPECT_EQ(second->name(last).error(), invalid);
  EXPECT_EQ(second->value_pattern(last).error(), invalid);
  EXPECT_EQ(second->set_focus(last).error(), invalid);
  EXPECT_EQ(second->first_child(walker, last, {}).error(), invalid);
  EXPECT_EQ(second->root_element(automation).error(), invalid);
  EXPECT_TRUE(second->send_ctrl_v().ok());
  second->~FakeDesktop();
}

TEST(FakeDesktopTest, AScriptedCursorMoveLandsBetweenCalls) {
  SceneNode pane = scene_node("Pane", u"pane");
  pane.rect = {0, 0, 500, 500};
  pane.scroll = platform::SceneScroll{{scene_node("Text", u"a"), scene_node("Text", u"b")}, 1, 1, 1};
  Scene scene = scene_of({plain_window(1, {pane})});
  scene.foreground = 1;
  // Another program moves the mouse right after the first move, and again
  // 30 ms after the first wheel input.
  platform::ScriptEvent moved;
  moved.after = DesktopOp::set_cursor_pos;
  moved.cursor = platform::Point{900, 700};
  platform::ScriptEvent later;
  later.after = DesktopOp::send_wheel;
  later.delay = 30ms;
  later.cursor = platform::Point{10, 10};
  scene.script = {moved, later};
  platform::FakeClock clock;
  FakeDesktop desktop(std::move(scene), clock);

  ASSERT_TRUE(desktop.set_cursor_pos({250, 250}).ok());
  EXPECT_EQ(*desktop.cursor_pos(), (platform::Point{900, 700}));
  ASSERT_TRUE(desktop.send_wheel(120).ok());  // outside the pane: nothing moves
  EXPECT_EQ(desktop.scroll_position(u""), std::nullopt);
  EXPECT_EQ(desktop.input().at(0).cursor, (platform::Point{900, 700}));
  clock.sleep_for(29ms);
  EXPECT_EQ(desktop.cursor(), (platform::Point{900, 700}));
  clock.sleep_for(1ms);
  EXPECT_EQ(desktop.cursor(), (platform::Point{10, 10}));
  ASSERT_TRUE(desktop.set_cursor_pos({250, 250}).ok());  // only the first move was followed
  EXPECT_EQ(desktop.cursor(), (platform::Point{250, 250}));
}

// A reply arrives while a thread is read, older rows load above the page
// after a delay, and a row goes: the long-lived elements stay valid through
// all of it.
TEST(FakeDesktopTest, TreeChangesInsideALongLivedElement) {
  SceneNode thread = scene_node("List", u"thread", {scene_node("Text", u"r1"), scene_node("Text", u"r2")});
  thread.automation_id = u"thread";
  thread.children[1].automation_id = u"r2";
  SceneNode history = scene_node("List", u"history");
  history.automation_id = u"history";
  history.rect = {0, 0, 1000, 800};
  history.scroll = platform::SceneScroll{{scene_node("Text", u"a"), scene_node("Text", u"b")}, 2, 0, 2};
  Scene scene = scene_of({plain_window(1, {thread, history})});
  scene.foreground = 1;

  platform::ScriptEvent reply;  // on the second look into the thread
  reply.after = DesktopOp::first_child;
  reply.when.automation_id = u"thread";
  reply.nth = 2;
  reply.add = platform::TreeAddition{u"thread", false, {scene_node("Text", u"r3")}};
  platform::ScriptEvent older;
  older.at = 500ms;
  older.add = platform::TreeAddition{u"history", true, {scene_node("Text", u"old1"), scene_node("Text", u"old2")}};
  platform::ScriptEvent gone;
  gone.at = 600ms;
  gone.remove = u"r2";
  scene.script = {reply, older, gone};
  platform::FakeClock clock;
  FakeDesktop desktop(std::move(scene), clock);
  Walk walk(desktop);
  platform::Step pane = desktop.first_child(walk.client.control_view, walk.window, {});
  ASSERT_TRUE(pane.ok() && pane->has_value());
  // Looked into step by step: the reply comes with a step into the thread.
  auto rows = [&](const Element& e) {
    std::size_t budget = UIA_NODE_BUDGET;
    return names(build_uia_snapshot_by_walker(desktop, walk.client.control_view, e, 0, budget, false));
  };

  EXPECT_EQ(rows(**pane), "r1,r2");
  platform::Step r1 = desktop.first_child(walk.client.control_view, **pane, {});
  // That was the second look: the reply shows right after it.
  EXPECT_EQ(rows(**pane), "r1,r2,r3");
  platform::Step list = desktop.next_sibling(walk.client.control_view, **pane, {});
  EXPECT_EQ(rows(**list), "a,b");

  clock.advance(500ms);
  EXPECT_EQ(rows(**list), "a,b");  // loaded above the page, which stays
  EXPECT_EQ(desktop.scroll_position(u"history"), 2u);
  ASSERT_TRUE(desktop.set_cursor_pos({100, 100}).ok());
  ASSERT_TRUE(desktop.send_wheel(120).ok());
  EXPECT_EQ(rows(**list), "old1,old2");

  platform::Step r2 = desktop.next_sibling(walk.client.control_view, **r1, {});
  clock.advance(100ms);
  EXPECT_EQ(rows(**pane), "r1,r3");
  EXPECT_EQ(desktop.name(**r2).error(), "The element is not available.");
  EXPECT_EQ(*desktop.name(**r1), u"r1");
  EXPECT_EQ(*desktop.name(**pane), u"thread");
}

TEST(FakeDesktopTest, AValueMayApplyLaterThanTheSetValue) {
  SceneNode box = scene_node("Edit", u"box");
  box.automation_id = u"box";
  box.value = platform::SceneValue{u"old", true, u"{}\n", 200ms};
  platform::FakeClock clock;
  FakeDesktop desktop(scene_of({plain_window(1, {box})}), clock);
  Walk walk(desktop);
  Result<platform::ValuePattern> value = desktop.value_pattern(**desktop.first_child(walk.client.control_view, walk.window, {}));
  ASSERT_TRUE(value.ok());

  ASSERT_TRUE(desktop.set_value(*value, u"hi").ok());
  clock.sleep_for(120ms);  // what an inserter waits
  EXPECT_EQ(*desktop.current_value(*value), u"old");
  clock.sleep_for(79ms);
  EXPECT_EQ(desktop.value_of(u"box"), u"old");
  clock.sleep_for(1ms);
  EXPECT_EQ(*desktop.current_value(*value), u"hi\n");
  EXPECT_EQ(desktop.value_writes().size(), 1u);
}

TEST(FakeDesktopTest, AWindowTitleChangesOverTime) {
  SceneWindow slack = plain_window(1);
  slack.title = u"general - Acme - Slack";
  SceneWindow named = plain_window(2);
  named.title = u"Chat";
  named.element_name = u"Element";
  Scene scene = scene_of({slack, named});
  platform::ScriptEvent switched;
  switched.at = 1s;
  switched.title = platform::TitleChange{1, u"random - Acme - Slack"};
  platform::ScriptEvent renamed;
  renamed.at = 1s;
  renamed.title = platform::TitleChange{2, u"Chat 2"};
  scene.script = {switched, renamed};
  platform::FakeClock clock;
  FakeDesktop desktop(std::move(scene), clock);
  Walk walk(desktop);
  platform::Step second = desktop.next_sibling(walk.client.control_view, walk.window, {});

  EXPECT_EQ(*desktop.window_text(1, 512), u"general - Acme - Slack");
  clock.advance(1s);
  EXPECT_EQ(*desktop.window_text(1, 512), u"random - Acme - Slack");
  EXPECT_EQ(*desktop.name(walk.window), u"random - Acme - Slack");
  // A window element named apart from its title keeps its name.
  EXPECT_EQ(*desktop.window_text(2, 512), u"Chat 2");
  EXPECT_EQ(*desktop.name(**second), u"Element");
}

TEST(FakeDesktopTest, FailuresPickedByArgumentAndByCount) {
  SceneNode a = scene_node("Text", u"a");
  a.automation_id = u"a";
  SceneNode b = scene_node("Text", u"b");
  b.automation_id = u"b";
  FakeDesktop desktop(scene_of({plain_window(1, {a, b})}));
  // Only the move back to where the cursor was fails, and only once.
  platform::CallArgs restore;
  restore.point = platform::Point{10, 20};
  desktop.inject_failure(DesktopOp::set_cursor_pos, "Access is denied.", 1, 1, restore);
  platform::CallArgs on_b;
  on_b.automation_id = u"b";
  desktop.inject_failure(DesktopOp::name, "The element is not available.", 0, 1, on_b);

  std::vector<bool> moves;
  for (platform::Point p : {platform::Point{10, 20}, platform::Point{500, 400}, platform::Point{10, 20},
                            platform::Point{500, 400}, platform::Point{10, 20}}) {
    moves.push_back(desktop.set_cursor_pos(p).ok());
  }
  EXPECT_EQ(moves, (std::vector<bool>{true, true, false, true, true}));

  Walk walk(desktop);
  platform::Step ea = desktop.first_child(walk.client.control_view, walk.window, {});
  platform::Step eb = desktop.next_sibling(walk.client.control_view, **ea, {});
  EXPECT_TRUE(desktop.name(**ea).ok());
  EXPECT_EQ(desktop.name(**eb).error(), "The element is not available.");
  EXPECT_EQ(*desktop.name(**eb), u"b");
}

TEST(FakeDesktopTest, WheelDeltasUnderANotchAddUpAndRowsComeBackAsNewElements) {
  platform::SceneScroll scroll;
  for (int i = 0; i < 10; ++i) scroll.items.push_back(scene_node("Text", unicode::to_utf16(std::to_string(i))));
  scroll.page = 3;
  scroll.position = 5;
  scroll.step = 1;
  SceneNode list = scene_node("List", u"list");
  list.automation_id = u"list";
  list.rect = {0, 0, 1000, 800};
  list.scroll = scroll;
  Scene scene = scene_of({plain_window(1, {list})});
  scene.foreground = 1;
  FakeDesktop desktop(std::move(scene));
  Walk walk(desktop);
  platform::Step pane = desktop.first_child(walk.client.control_view, walk.window, {});
  auto item = [&](std::size_t n) {
    platform::Step step = desktop.first_child(walk.client.control_view, **pane, {});
    for (std::size_t i = 0; i < n; ++i) step = desktop.next_sibling(walk.client.control_view, **step, {});
    return **step;
  };

  std::vector<std::size_t> positions;
  for (std::int32_t delta : {40, 40, 40, -60, -60, -240}) {
    ASSERT_TRUE(desktop.send_wheel(delta).ok());
    positions.push_back(*desktop.scroll_position(u"list"));
  }
  EXPECT_EQ(positions, (std::vector<std::size_t>{5, 5, 4, 4, 5, 7}));

  // At the end of the list: row 7 stays on the page one notch up, row 9
  // leaves it and comes back one notch down as a new element.
  const Element seven = item(0);
  const Element nine = item(2);
  ASSERT_TRUE(desktop.send_wheel(120).ok());
  EXPECT_EQ(*desktop.name(seven), u"7");
  EXPECT_EQ(desktop.name(nine).error(), "The element is not available.");
  ASSERT_TRUE(desktop.send_wheel(-120).ok());
  EXPECT_EQ(*desktop.name(item(2)), u"9");
  EXPECT_EQ(desktop.name(nine).error(), "The element is not available.");
  EXPECT_EQ(*desktop.name(seven), u"7");
}

TEST(FakeDesktopTest, CtrlVFillsTheFocusedElementOrItsValueCapableDescendant) {
  struct Case {
    std::string label;
    std::u16string focus;  // automation id
    std::u16string filled;  // automation id whose value gets the text; empty: none
  };
  const std::vector<Case> cases = {
      {"the box itself", u"inner", u"inner"},
      {"a composite box: its editable part", u"composer", u"inner"},
      {"a group without an editable part", u"toolbar", u""},
      {"a read-only part", u"readonly-group", u""},
  };
  for (const Case& c : cases) {
    SceneNode inner = scene_node("Edit", u"Message");
    inner.automation_id = u"inner";
    inner.value = platform::SceneValue{u""};
    SceneNode composer = scene_node("Group", u"composer", {scene_node("Text", u"label"), scene_node("Group", u"", {inner})});
    composer.automation_id = u"composer";
    SceneNode toolbar = scene_node("ToolBar", u"tools", {scene_node("Button", u"Send")});
    toolbar.automation_id = u"toolbar";
    SceneNode locked = scene_node("Edit", u"locked");
    locked.automation_id = u"locked";
    locked.value = platform::SceneValue{u"", false};
    SceneNode readonly_group = scene_node("Group", u"", {locked});
    readonly_group.automation_id = u"readonly-group";
    Scene scene = scene_of({plain_window(1, {composer, toolbar, readonly_group})});
    scene.foreground = 1;
    scene.clipboard = u"pasted";
    FakeDesktop desktop(std::move(scene));
    Walk walk(desktop);
    std::optional<Element> target =
        find_by_automation_id_prefix(desktop, walk.client.control_view, walk.window,
                                     unicode::from_utf16(c.focus), 0, UIA_NODE_BUDGET);
    ASSERT_TRUE(target) << c.label;
    ASSERT_TRUE(desktop.set_focus(*target).ok()) << c.label;
    ASSERT_TRUE(desktop.send_ctrl_v().ok()) << c.label;
    EXPECT_EQ(desktop.value_of(u"inner"), c.filled == u"inner" ? u"pasted" : u"") << c.label;
    EXPECT_EQ(desktop.value_of(u"locked"), u"") << c.label;
  }
}

TEST(ProcessDesktopTest, AnInstalledDesktopStandsInForItsScope) {
  FakeDesktop outer;
  FakeDesktop inner;
  platform::Desktop* const before = &platform::process_desktop();
  {
    platform::ScopedProcessDesktop a(outer);
    EXPECT_EQ(&platform::process_desktop(), &outer);
    {
      platform::ScopedProcessDesktop b(inner);
      EXPECT_EQ(&platform::process_desktop(), &inner);
    }
    EXPECT_EQ(&platform::process_desktop(), &outer);
  }
  EXPECT_EQ(&platform::process_desktop(), before);
  EXPECT_EQ(before, &platform::default_desktop());
}

}  // namespace
}  // namespace talvex
