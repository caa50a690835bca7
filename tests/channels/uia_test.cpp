#include "channels/uia.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "channels/slack/slack_thread_scene.hpp"
#include "channels/whatsapp/whatsapp_scenes.hpp"
#include "platform/fake/desktop.hpp"
#include "base/unicode.hpp"

namespace talvex {
namespace {

using platform::DesktopOp;
using platform::Element;
using platform::FakeDesktop;
using platform::PropertySet;
using platform::Scene;
using platform::SceneNode;
using platform::SceneWindow;
using platform::scene_node;

SceneNode group(std::u16string name, std::vector<SceneNode> children = {}) {
  return scene_node("Group", std::move(name), std::move(children));
}

SceneNode with_aid(SceneNode node, std::u16string automation_id) {
  node.automation_id = std::move(automation_id);
  return node;
}

SceneNode with_class(SceneNode node, std::u16string class_name) {
  node.class_name = std::move(class_name);
  return node;
}

SceneWindow window(platform::WindowHandle handle, std::u16string class_name, std::u16string title,
                   std::vector<SceneNode> children = {}) {
  SceneWindow w;
  w.handle = handle;
  w.pid = static_cast<std::uint32_t>(handle);
  w.class_name = std::move(class_name);
  w.title = std::move(title);
  w.rect = {0, 0, 800, 600};
  w.children = std::move(children);
  return w;
}

Scene one_window(std::vector<SceneNode> children) {
  Scene scene;
  scene.windows.push_back(window(0x10, u"Chrome_WidgetWin_1", u"W", std::move(children)));
  return scene;
}

// Names in pre-order, children in parentheses: "W(A(A1),B)".
std::string shape(const UiaNode& node) {
  std::string out = node.name;
  if (node.children.empty()) return out;
  out += '(';
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) out += ',';
    out += shape(node.children[i]);
  }
  return out + ')';
}

// A tree with the given fan-out per level, with every third node outside the
// control view, so that the walk also crosses hidden nodes.
SceneNode bushy(int levels, int fan_out, int& counter) {
  SceneNode node = group(u"n");
  node.rect = {counter, 0, counter + 10, 10};
  node.control_view = counter++ % 3 != 0;
  if (levels > 0) {
    for (int i = 0; i < fan_out; ++i) node.children.push_back(bushy(levels - 1, fan_out, counter));
  }
  return node;
}

// The scenes the snapshot tests read; the two ways of reading are compared
// on each of them too.
Scene pre_order_scene() {
  return one_window({group(u"A", {group(u"A1", {group(u"A1a")}), group(u"A2")}), group(u"B")});
}

Scene two_level_scene() {
  return one_window({group(u"A", {group(u"A1")}), group(u"B", {group(u"B1")})});
}

Scene shared_budget_scene() {
  return one_window({group(u"A", {group(u"A1"), group(u"A2")}), group(u"B", {group(u"B1")})});
}

Scene bushy_scene() {
  int counter = 0;
  return one_window({bushy(5, 4, counter)});  // 1365 nodes, a third of them hidden
}

Scene broken_scene() {
  SceneNode broken = with_aid(group(u"Broken"), u"id");
  broken.class_name = u"cls";
  broken.rect = {5, 5, 25, 25};
  for (DesktopOp op : {DesktopOp::name, DesktopOp::automation_id, DesktopOp::class_name,
                       DesktopOp::control_type, DesktopOp::bounding_rect}) {
    broken.failures[op] = "Access is denied.";
  }
  SceneNode no_children = group(u"NoKids", {group(u"Hidden")});
  no_children.failures[DesktopOp::first_child] = "The element is not available.";
  SceneNode last = group(u"Last", {group(u"L1")});
  last.failures[DesktopOp::next_sibling] = "The element is not available.";
  return one_window({std::move(broken), std::move(no_children), std::move(last), group(u"Never")});
}

Scene later_version_scene() {
  Scene scene = one_window({group(u"Old", {group(u"Child")})});
  scene.windows[0].versions.push_back({std::chrono::milliseconds(200), {group(u"New")}});
  return scene;
}

Scene rect_scene() {
  SceneNode node = group(u"R");
  node.rect = {-40, 10, 260, 90};
  SceneNode unreadable = group(u"U");
  unreadable.rect = {1, 1, 2, 2};
  unreadable.failures[DesktopOp::bounding_rect] = "Access is denied.";
  return one_window({node, unreadable});
}

Scene fallback_scene() {
  SceneNode named = group(u"Shown");
  named.class_name = u"x1n2onr6 xscbp6u";
  SceneNode empty = group(u"");
  empty.class_name = u"x1n2onr6 xscbp6u";
  SceneNode unreadable = group(u"secret");
  unreadable.class_name = u"bubble";
  unreadable.failures[DesktopOp::name] = "Access is denied.";
  SceneNode silent = group(u"");
  silent.class_name = u"nothing";
  SceneNode classless = group(u"");
  classless.class_name = u"hidden";
  classless.failures[DesktopOp::class_name] = "Access is denied.";
  return one_window({named, empty, unreadable, silent, classless});
}

Scene utf16_scene() {
  SceneNode node = group(u"Nh\u1EADp");
  node.automation_id = std::u16string(u"a") + char16_t(0xD800);  // an unpaired surrogate
  return one_window({node});
}

const std::vector<std::pair<std::int32_t, std::string>>& control_type_cases() {
  static const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {50000, "Button"},   {50004, "Edit"},     {50020, "Text"},   {50026, "Group"},
      {50029, "DataItem"}, {50030, "Document"}, {50032, "Window"}, {50033, "Pane"},
      {50040, "AppBar"},   {49999, ""},         {50041, ""},       {0, ""},
  };
  return cases;
}

Scene control_type_scene() {
  std::vector<SceneNode> nodes;
  for (const auto& [id, name] : control_type_cases()) {
    SceneNode node;
    node.control_type = id;
    nodes.push_back(node);
  }
  SceneNode unreadable = scene_node("Button");
  unreadable.failures[DesktopOp::control_type] = "Access is denied.";
  nodes.push_back(unreadable);
  return one_window(std::move(nodes));
}

Scene prefix_scene() {
  SceneNode a1 = with_aid(group(u"Nh\u1EADp @, tin nh\u1EAFn t\u1EDBi Lan"), u"richInput-deep");
  SceneNode a = with_aid(group(u"A", {a1}), u"messageViewRoot");
  a.class_name = u"pane";
  SceneNode b = with_aid(group(u"B", {with_aid(group(u"B1"), u"composer")}), u"richInput-shallow");
  b.class_name = u"Chrome_WidgetWin_1 extra";
  SceneNode c = with_aid(group(u"C"), u"richInputC");
  c.failures[DesktopOp::automation_id] = "Access is denied.";
  Scene scene = one_window({a, b, c});
  scene.windows[0].failures[DesktopOp::automation_id] = "Access is denied.";
  return scene;
}

Scene value_capable_scene() {
  SceneNode box = group(u"Box", {group(u"Inner")});
  box.children[0].value = platform::SceneValue{};
  SceneNode later = group(u"Later");
  later.value = platform::SceneValue{};
  SceneNode self = group(u"Self");
  self.value = platform::SceneValue{};
  return one_window({box, later, self});
}

class UiaTest : public ::testing::Test {
 protected:
  void load(Scene scene) {
    desktop_ = std::make_unique<FakeDesktop>(std::move(scene));
    Result<UiaClient> client = open_uia_client(*desktop_, UiaViews::control_and_raw);
    ASSERT_TRUE(client.ok()) << client.error();
    client_ = *client;
  }

  // The index-th child of the desktop root, without any fetched property.
  Element top_window(std::size_t index = 0) {
    Result<Element> root = desktop_->root_element(client_.automation);
    EXPECT_TRUE(root.ok());
    platform::Step step = desktop_->first_child(client_.control_view, *root, {});
    for (std::size_t i = 0; i < index && step.ok() && step->has_value(); ++i) {
      step = desktop_->next_sibling(client_.control_view, **step, {});
    }
    EXPECT_TRUE(step.ok() && step->has_value());
    return step.ok() && step->has_value() ? **step : Element();
  }

  UiaNode snapshot(const Element& element, std::size_t depth, std::size_t& budget,
                   bool with_rect = false, const NameFallback& fallback = {}) {
    return build_uia_snapshot(*desktop_, client_.control_view, element, depth, budget, with_rect,
                              fallback);
  }

  std::unique_ptr<FakeDesktop> desktop_;
  UiaClient client_;
};

TEST_F(UiaTest, SnapshotHoldsTheFirstNodesInPreOrderThatTheBudgetAllows) {
  load(pre_order_scene());
  struct Case {
    std::size_t budget;
    std::string shape;
    std::size_t left;
  };
  const std::vector<Case> cases = {
      {0, "W", 0},
      {1, "W", 0},
      {2, "W(A)", 0},
      {3, "W(A(A1))", 0},
      {4, "W(A(A1(A1a)))", 0},
      {5, "W(A(A1(A1a),A2))", 0},
      {6, "W(A(A1(A1a),A2),B)", 0},
      // Every visited node takes one unit, leaves too.
      {100, "W(A(A1(A1a),A2),B)", 94},
  };
  for (const Case& c : cases) {
    std::size_t budget = c.budget;
    UiaNode root = snapshot(top_window(), 0, budget);
    EXPECT_EQ(shape(root), c.shape) << "budget " << c.budget;
    EXPECT_EQ(budget, c.left) << "budget " << c.budget;
    // Even a node that is not expanded has its properties.
    EXPECT_EQ(root.role, "Window");
    EXPECT_EQ(root.class_name, "Chrome_WidgetWin_1");
  }
}

TEST_F(UiaTest, SnapshotNeverExpandsBelowDepth200) {
  load(two_level_scene());
  std::size_t budget = 10;
  // The children of a node at depth 199 are listed without taking units.
  EXPECT_EQ(shape(snapshot(top_window(), 199, budget)), "W(A,B)");
  EXPECT_EQ(budget, 9u);
  budget = 10;
  EXPECT_EQ(shape(snapshot(top_window(), 200, budget)), "W");
  EXPECT_EQ(budget, 10u);
}

TEST_F(UiaTest, SnapshotsShareTheCallersBudget) {
  load(shared_budget_scene());
  Element w = top_window();
  platform::Step a = desktop_->first_child(client_.control_view, w, {});
  ASSERT_TRUE(a.ok() && a->has_value());
  platform::Step b = desktop_->next_sibling(client_.control_view, **a, {});
  ASSERT_TRUE(b.ok() && b->has_value());

  std::size_t budget = 4;
  EXPECT_EQ(shape(snapshot(**a, 0, budget)), "A(A1,A2)");
  EXPECT_EQ(budget, 1u);
  // What the first snapshot left is all the second gets.
  EXPECT_EQ(shape(snapshot(**b, 0, budget)), "B");
  EXPECT_EQ(budget, 0u);
}

TEST_F(UiaTest, SnapshotCostsAtMostTwoDesktopCallsPerNode) {
  load(bushy_scene());
  struct Case {
    std::size_t budget;
    bool with_rect;
  };
  for (const Case& c : {Case{UIA_NODE_BUDGET, false}, Case{UIA_NODE_BUDGET, true}, Case{50, true},
                        Case{1, false}}) {
    // The walk step by step as well as the one request (which it stands in
    // for where that fails).
    for (bool by_walker : {true, false}) {
      Element w = top_window();
      const std::size_t handles_before = desktop_->live_handles();
      desktop_->reset_calls();
      std::size_t budget = c.budget;
      UiaNode root = by_walker ? build_uia_snapshot_by_walker(*desktop_, client_.control_view, w, 0,
                                                              budget, c.with_rect)
                               : snapshot(w, 0, budget, c.with_rect);
      const std::size_t nodes = count_snapshot_nodes(root);
      EXPECT_GT(nodes, 0u);
      EXPECT_LE(desktop_->total_calls(), 2 * nodes)
          << "budget " << c.budget << " nodes " << nodes << (by_walker ? " walked" : "");
      // Every element the walk took is released again.
      EXPECT_EQ(desktop_->live_handles(), handles_before);
    }
  }
}

TEST_F(UiaTest, UnreadablePropertiesReadAsEmptyAndFailedStepsEndTheList) {
  load(broken_scene());

  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode root = snapshot(top_window(), 0, budget, true);
  EXPECT_EQ(shape(root), "W(,NoKids,Last(L1))");
  const UiaNode& b = root.children[0];
  EXPECT_EQ(b.role, "");
  EXPECT_EQ(b.automation_id, "");
  EXPECT_EQ(b.class_name, "");
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.width, 0);
}

TEST_F(UiaTest, AnElementThatIsGoneSnapshotsAsEmpty) {
  load(later_version_scene());
  platform::Step old = desktop_->first_child(client_.control_view, top_window(), {});
  ASSERT_TRUE(old.ok() && old->has_value());
  desktop_->fake_clock().advance(std::chrono::milliseconds(200));
  std::size_t budget = UIA_NODE_BUDGET;
  EXPECT_EQ(snapshot(**old, 0, budget), UiaNode{});
}

TEST_F(UiaTest, RectanglesOnlyWhenAskedFor) {
  load(rect_scene());

  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode with = snapshot(top_window(), 0, budget, true);
  EXPECT_EQ(with.children[0].x, -40);
  EXPECT_EQ(with.children[0].width, 300);
  EXPECT_EQ(with.children[1].x, 0);
  EXPECT_EQ(with.children[1].width, 0);
  budget = UIA_NODE_BUDGET;
  UiaNode without = snapshot(top_window(), 0, budget, false);
  EXPECT_EQ(without.children[0].x, 0);
  EXPECT_EQ(without.children[0].width, 0);
}

TEST_F(UiaTest, NameFallbackOnlyForEmptyOrUnreadableNames) {
  load(fallback_scene());

  std::vector<std::string> asked;
  NameFallback fallback = [&](const Element&, std::string_view class_name) -> std::optional<std::string> {
    asked.emplace_back(class_name);
    if (class_name == "nothing") return std::nullopt;
    return "from " + std::string(class_name.empty() ? "no class" : class_name);
  };
  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode root = snapshot(top_window(), 0, budget, false, fallback);
  ASSERT_EQ(root.children.size(), 5u);
  EXPECT_EQ(root.children[0].name, "Shown");
  EXPECT_EQ(root.children[1].name, "from x1n2onr6 xscbp6u");
  EXPECT_EQ(root.children[2].name, "from bubble");
  EXPECT_EQ(root.children[3].name, "");
  EXPECT_EQ(root.children[4].name, "from no class");
  // The window has a name and the first child too: neither reached the fallback.
  EXPECT_EQ(asked, (std::vector<std::string>{"x1n2onr6 xscbp6u", "bubble", "nothing", ""}));
}

TEST_F(UiaTest, SnapshotTextsAreConvertedFromUtf16) {
  load(utf16_scene());
  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode root = snapshot(top_window(), 0, budget);
  EXPECT_EQ(root.children[0].name, "Nh\u1EADp");
  EXPECT_EQ(root.children[0].automation_id, "a\uFFFD");
}

TEST(CountSnapshotNodesTest, CountsDownToDepth200) {
  UiaNode single;
  EXPECT_EQ(count_snapshot_nodes(single), 1u);
  UiaNode three;
  three.children.resize(3);
  EXPECT_EQ(count_snapshot_nodes(three), 4u);
  EXPECT_EQ(count_snapshot_nodes(three, 199), 4u);
  EXPECT_EQ(count_snapshot_nodes(three, 200), 1u);

  // A chain of 205 nodes: the node at depth 200 counts, what hangs below it
  // does not.
  UiaNode chain;
  UiaNode* at = &chain;
  for (int i = 0; i < 204; ++i) {
    at->children.emplace_back();
    at = &at->children.back();
  }
  EXPECT_EQ(count_snapshot_nodes(chain), 201u);
}

TEST_F(UiaTest, ControlTypeNamesOfTheStandardIds) {
  const std::vector<std::pair<std::int32_t, std::string>>& cases = control_type_cases();
  load(control_type_scene());

  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode root = snapshot(top_window(), 0, budget);
  ASSERT_EQ(root.children.size(), cases.size() + 1);
  platform::Step child = desktop_->first_child(client_.control_view, top_window(), {});
  for (std::size_t i = 0; i <= cases.size(); ++i) {
    const std::string expected = i < cases.size() ? cases[i].second : "";
    EXPECT_EQ(root.children[i].role, expected) << i;
    ASSERT_TRUE(child.ok() && child->has_value());
    EXPECT_EQ(control_type_name(*desktop_, **child), expected) << i;
    child = desktop_->next_sibling(client_.control_view, **child, {});
  }
}

TEST_F(UiaTest, PrefixFindersSearchPreOrderWithinTheirBudget) {
  // W
  // ├─ A  (aid "messageViewRoot", class "pane")
  // │  └─ A1 (aid "richInput-deep", name "Nhập @, tin nhắn tới Lan")
  // ├─ B  (aid "richInput-shallow", class "Chrome_WidgetWin_1 extra")
  // │  └─ B1 (aid "composer")
  // └─ C  (aid unreadable)
  load(prefix_scene());

  const std::string LAN = "Nh\u1EADp @, tin nh\u1EAFn t\u1EDBi Lan";  // A1's name
  enum Finder { aid, name, cls };
  struct Case {
    Finder finder;
    std::string prefix;
    std::size_t depth;
    std::size_t budget;
    std::string found;  // the name of the element found, "-" for none
  };
  const std::vector<Case> cases = {
      {aid, "", 0, 8000, "W"},           // an empty prefix takes the element itself
      {aid, "", 0, 0, "W"},              // even with nothing left, and with its id unreadable
      {aid, "richInput", 0, 0, "-"},     // budget 0: only the element itself is tested
      {aid, "richInput", 0, 1, "B"},     // budget 1: its children too, not theirs
      {aid, "richInput", 0, 2, LAN},     // pre-order: the deeper, earlier match (A1) wins
      // One budget for the whole search: W, A and the leaf A1 use up three
      // units, so B is tested but not looked into; a fourth reaches B1.
      {aid, "composer", 0, 3, "-"},
      {aid, "composer", 0, 4, "B1"},
      {aid, "richInputC", 0, 8000, "-"},  // an unreadable id counts as empty
      {aid, "richinput", 0, 8000, "-"},  // case-sensitive
      {aid, "messageView", 0, 8000, "A"},
      {aid, "richInput", 199, 8000, "B"},  // depth 199: children only
      {aid, "richInput", 200, 8000, "-"},
      {name, "Nh\u1EADp @, tin nh\u1EAFn t\u1EDBi", 0, 8000, LAN},
      {name, "C", 0, 8000, "C"},
      {cls, "Chrome_WidgetWin_1", 0, 8000, "W"},
      {cls, "pan", 0, 8000, "A"},
  };
  for (const Case& c : cases) {
    Element w = top_window();
    std::optional<Element> hit;
    switch (c.finder) {
      case aid:
        hit = find_by_automation_id_prefix(*desktop_, client_.control_view, w, c.prefix, c.depth, c.budget);
        break;
      case name:
        hit = find_by_name_prefix(*desktop_, client_.control_view, w, c.prefix, c.depth, c.budget);
        break;
      case cls:
        hit = find_by_class_name_prefix(*desktop_, client_.control_view, w, c.prefix, c.depth, c.budget);
        break;
    }
    std::string found = "-";
    if (hit) {
      Result<std::u16string> n = desktop_->name(*hit);
      ASSERT_TRUE(n.ok());
      found = unicode::from_utf16(*n);
    }
    EXPECT_EQ(found, c.found) << "finder " << c.finder << " prefix \"" << c.prefix << "\" depth "
                              << c.depth << " budget " << c.budget;
  }
}

TEST_F(UiaTest, FindValueCapableTakesTheElementItselfFirstThenPreOrder) {
  load(value_capable_scene());

  auto name_of = [&](const std::optional<Element>& e) {
    return e ? unicode::from_utf16(*desktop_->name(*e)) : std::string("-");
  };
  Element w = top_window();
  EXPECT_EQ(name_of(find_value_capable(*desktop_, client_.control_view, w, 0)), "Inner");
  platform::Step box_element = desktop_->first_child(client_.control_view, w, {});
  platform::Step later_element = desktop_->next_sibling(client_.control_view, **box_element, {});
  platform::Step self_element = desktop_->next_sibling(client_.control_view, **later_element, {});
  EXPECT_EQ(name_of(find_value_capable(*desktop_, client_.control_view, **self_element, 0)), "Self");
  EXPECT_EQ(name_of(find_value_capable(*desktop_, client_.control_view, **box_element, 200)), "-");
}

TEST_F(UiaTest, WindowFindersPickTheAppsTopLevelWindowAmongDecoys) {
  enum App { slack, zalo, whatsapp };
  struct Case {
    std::string label;
    std::vector<SceneWindow> windows;
    App app;
    std::string found;  // title of the window found, "-" for none
  };
  const std::u16string chrome = u"Chrome_WidgetWin_1";
  const std::u16string winui = u"WinUIDesktopWin32WindowClass";
  SceneWindow classless = window(7, winui, u"WhatsApp");
  classless.failures[DesktopOp::class_name] = "Access is denied.";
  const std::vector<Case> cases = {
      {"slack after a decoy with Slack in its middle",
       {window(1, chrome, u"Slack Huddle - general"), window(2, chrome, u"general - Acme - Slack ")},
       slack, "general - Acme - Slack "},
      {"slack only in the middle", {window(1, chrome, u"Slack Huddle - general")}, slack, "-"},
      {"slack lower case", {window(1, chrome, u"general - slack")}, slack, "-"},
      {"slack of another class", {window(1, u"Chrome_WidgetWin_0", u"Slack")}, slack, "-"},
      {"zalo with a trailing no-break space", {window(1, chrome, u"Zalo\u00A0")}, zalo, "Zalo\u00A0"},
      {"zalo is not slack", {window(1, chrome, u"Zalo")}, slack, "-"},
      {"whatsapp beta is not whatsapp",
       {window(1, winui, u"WhatsApp Beta"), window(2, winui, u"  WhatsApp  ")}, whatsapp,
       "  WhatsApp  "},
      {"whatsapp of the chrome class", {window(1, chrome, u"WhatsApp")}, whatsapp, "-"},
      // WhatsApp's content pane has the Chrome class: only the root's own
      // children are windows.
      {"zalo nested in another window",
       {window(1, winui, u"WhatsApp", {with_class(scene_node("Pane", u"Zalo"), chrome)})}, zalo, "-"},
      {"a window whose class cannot be read never matches",
       {classless, window(8, winui, u"WhatsApp")}, whatsapp, "WhatsApp"},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.windows = c.windows;
    load(std::move(scene));
    WindowSearch search = c.app == slack  ? find_slack_window(*desktop_, client_.automation, client_.control_view)
                          : c.app == zalo ? find_zalo_window(*desktop_, client_.automation, client_.control_view)
                                          : find_whatsapp_window(*desktop_, client_.automation, client_.control_view);
    ASSERT_TRUE(search.ok()) << c.label;
    std::string found = "-";
    if (*search) found = unicode::from_utf16(*desktop_->name(**search));
    EXPECT_EQ(found, c.found) << c.label;
  }
}

TEST_F(UiaTest, WindowFindersStopAtAFailedStepAndReportTheRoot) {
  Scene scene;
  scene.windows = {window(1, u"Chrome_WidgetWin_1", u"notes"),
                   window(2, u"Chrome_WidgetWin_1", u"general - Slack")};
  scene.windows[0].failures[DesktopOp::next_sibling] = "The element is not available.";
  load(std::move(scene));
  WindowSearch search = find_slack_window(*desktop_, client_.automation, client_.control_view);
  ASSERT_TRUE(search.ok());
  EXPECT_FALSE(search->has_value());

  desktop_->inject_failure(DesktopOp::first_child, "Catastrophic failure", 0, 1);
  search = find_slack_window(*desktop_, client_.automation, client_.control_view);
  ASSERT_TRUE(search.ok());
  EXPECT_FALSE(search->has_value());

  desktop_->inject_failure(DesktopOp::root_element, "Catastrophic failure");
  search = find_whatsapp_window(*desktop_, client_.automation, client_.control_view);
  ASSERT_FALSE(search.ok());
  EXPECT_EQ(search.error(), "UIA root element unavailable: Catastrophic failure");
}

TEST(OpenUiaClientTest, EachStepFailsWithItsText) {
  struct Case {
    DesktopOp op;
    UiaViews views;
    std::string error;
  };
  const std::vector<Case> cases = {
      {DesktopOp::init_com, UiaViews::control, "UIA init failed: Cannot change thread mode after it is set."},
      {DesktopOp::create_automation, UiaViews::control, "UIA init failed: Class not registered"},
      {DesktopOp::control_view_walker, UiaViews::control,
       "UIA control-view walker unavailable: Unspecified error"},
      {DesktopOp::raw_view_walker, UiaViews::control_and_raw,
       "UIA raw-view walker unavailable: Unspecified error"},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop;
    const std::string reason = c.error.substr(c.error.find(": ") + 2);
    desktop.inject_failure(c.op, reason);
    Result<UiaClient> client = open_uia_client(desktop, c.views);
    ASSERT_FALSE(client.ok()) << c.error;
    EXPECT_EQ(client.error(), c.error);
  }
  // The raw view is only taken when asked for.
  FakeDesktop desktop;
  desktop.inject_failure(DesktopOp::raw_view_walker, "Unspecified error");
  Result<UiaClient> client = open_uia_client(desktop, UiaViews::control);
  ASSERT_TRUE(client.ok());
  EXPECT_FALSE(client->raw_view);
}

TEST_F(UiaTest, SelectedTextJoinsTheRangesAndTrims) {
  struct Case {
    std::vector<std::u16string> ranges;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {{u"ok ", u"thanks"}, "ok thanks"},
      {{u"first", u"second"}, "firstsecond"},
      {{u"  see ", u"you\n"}, "see you"},
      {{u" ", u"\n\t", u"\u3000"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SceneNode document = with_aid(scene_node("Document"), u"RootWebArea");
    document.selection = c.ranges;
    load(one_window({document}));
    std::optional<Element> doc = find_by_automation_id_prefix(*desktop_, client_.control_view,
                                                              top_window(), "RootWebArea", 0, 8000);
    ASSERT_TRUE(doc);
    Result<std::optional<std::string>> text = read_selected_text(*desktop_, *doc);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

TEST_F(UiaTest, SelectedTextFailuresCarryThePlatformsReason) {
  SceneNode with_text = with_aid(scene_node("Document"), u"RootWebArea");
  with_text.selection = std::vector<std::u16string>{u"a", u"b"};
  load(one_window({with_text, scene_node("Pane", u"plain")}));
  platform::Step doc = desktop_->first_child(client_.control_view, top_window(), {});
  platform::Step plain = desktop_->next_sibling(client_.control_view, **doc, {});

  Result<std::optional<std::string>> text = read_selected_text(*desktop_, **plain);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "UIA text pattern unavailable: The requested pattern is not supported.");

  desktop_->inject_failure(DesktopOp::selection, "Element not enabled", 0, 1);
  text = read_selected_text(*desktop_, **doc);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "UIA selection read failed: Element not enabled");

  // The second range fails: nothing of the first is returned.
  desktop_->inject_failure(DesktopOp::range_text, "The element is not available.", 1, 1);
  text = read_selected_text(*desktop_, **doc);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "UIA range text read failed: The element is not available.");
}

TEST(ConcatTrimmedTextTest, JoinsWithoutSeparatorAndTrims) {
  const std::vector<std::string> none;
  EXPECT_EQ(concat_trimmed_text(none), std::nullopt);
  const std::vector<std::string> blank = {" ", "\u00A0"};
  EXPECT_EQ(concat_trimmed_text(blank), std::nullopt);
  const std::vector<std::string> texts = {" a", "b ", " c "};
  EXPECT_EQ(concat_trimmed_text(texts), "ab  c");
}

TEST_F(UiaTest, ValuePatternOfGivesThePlatformsErrorWhenUnsupported) {
  SceneNode box = scene_node("Edit", u"box");
  box.value = platform::SceneValue{u"", true, u"{}\n"};
  load(one_window({box, scene_node("Text", u"label")}));
  platform::Step b = desktop_->first_child(client_.control_view, top_window(), {});
  platform::Step label = desktop_->next_sibling(client_.control_view, **b, {});

  Result<platform::ValuePattern> none = value_pattern_of(*desktop_, **label);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "The requested pattern is not supported.");

  Result<platform::ValuePattern> pattern = value_pattern_of(*desktop_, **b);
  ASSERT_TRUE(pattern.ok());
  ASSERT_TRUE(desktop_->set_value(*pattern, u"hello").ok());
  EXPECT_EQ(*desktop_->current_value(*pattern), u"hello\n");
}

// --- The one request against the walk ---

// Where two snapshots first differ, empty when they are the same.
std::string first_difference(const UiaNode& a, const UiaNode& b, const std::string& path) {
  auto field = [&](const char* what, const auto& x, const auto& y) -> std::string {
    if (x == y) return {};
    return fmt::format("{} {}: {} against {}", path, what, x, y);
  };
  for (std::string d : {field("role", a.role, b.role), field("name", a.name, b.name),
                        field("automation id", a.automation_id, b.automation_id),
                        field("class", a.class_name, b.class_name), field("x", a.x, b.x),
                        field("width", a.width, b.width),
                        field("children", a.children.size(), b.children.size())}) {
    if (!d.empty()) return d;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    std::string d = first_difference(a.children[i], b.children[i], fmt::format("{}/{}", path, i));
    if (!d.empty()) return d;
  }
  return {};
}

// The scenes read with the fuller comparison below, by name: the scene
// files, the shared scene builders of the chat apps' tests, the scenes
// above, and a few that hit the limits (deeper than 200, larger than the
// default budget) or fail on every element. (Every other desktop the tests
// make is compared too, more lightly: see ReplayEveryScene.)
std::vector<std::pair<std::string, std::function<Scene()>>> every_scene() {
  std::vector<std::pair<std::string, std::function<Scene()>>> scenes;
  const std::filesystem::path files = std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop";
  for (const auto& entry : std::filesystem::directory_iterator(files)) {
    if (entry.path().extension() != ".json") continue;
    scenes.emplace_back(entry.path().filename().string(), [path = entry.path()] {
      Result<Scene> scene = platform::load_scene_file(path);
      EXPECT_TRUE(scene.ok()) << path << ": " << (scene.ok() ? "" : scene.error());
      return scene.ok() ? std::move(scene).value() : Scene{};
    });
  }
  scenes.emplace_back("slack thread", [] { return slack_test::thread_scene({}); });
  scenes.emplace_back("slack thread scrolled, labelled, few senders", [] {
    slack_test::ThreadModel model;
    model.rows = 45;
    model.page = 12;
    model.position = 7;
    model.label_total = 44;
    model.sender_every = 4;
    return slack_test::thread_scene(model);
  });
  scenes.emplace_back("whatsapp pane", [] {
    using namespace talvex::testing;
    return wa_scene({wa_pane({wa_button("Lan", 120), wa_button("Search", 40)},
                             {wa_row("hello"), wa_row("see you")})},
                    {u"hello"});
  });
  scenes.emplace_back("pre-order", pre_order_scene);
  scenes.emplace_back("two levels", two_level_scene);
  scenes.emplace_back("shared budget", shared_budget_scene);
  scenes.emplace_back("bushy", bushy_scene);
  scenes.emplace_back("broken", broken_scene);
  scenes.emplace_back("later version", later_version_scene);
  scenes.emplace_back("rectangles", rect_scene);
  scenes.emplace_back("fallback", fallback_scene);
  scenes.emplace_back("utf-16", utf16_scene);
  scenes.emplace_back("control types", control_type_scene);
  scenes.emplace_back("prefixes", prefix_scene);
  scenes.emplace_back("value capable", value_capable_scene);
  scenes.emplace_back("chain of 230", [] {
    SceneNode chain = group(u"c229");
    for (int i = 228; i >= 0; --i) {
      SceneNode up = group(unicode::to_utf16(fmt::format("c{}", i)), {std::move(chain)});
      up.control_view = i % 7 != 3;
      chain = std::move(up);
    }
    return one_window({std::move(chain)});
  });
  scenes.emplace_back("wider than the budget", [] {
    std::vector<SceneNode> groups;
    for (int g = 0; g < 90; ++g) {
      SceneNode node = group(unicode::to_utf16(fmt::format("g{}", g)));
      node.control_view = g % 10 != 5;
      for (int t = 0; t < 100; ++t) node.children.push_back(scene_node("Text", u"t"));
      groups.push_back(std::move(node));
    }
    return one_window(std::move(groups));
  });
  scenes.emplace_back("failing everywhere", [] {
    // Steps and a property that fail on every element: both ways end every
    // child list where the walk's steps would.
    Scene scene = pre_order_scene();
    scene.failures[DesktopOp::next_sibling] = "The element is not available.";
    scene.failures[DesktopOp::automation_id] = "Access is denied.";
    return scene;
  });
  scenes.emplace_back("no children anywhere", [] {
    Scene scene = pre_order_scene();
    scene.failures[DesktopOp::first_child] = "The element is not available.";
    return scene;
  });
  scenes.emplace_back("properties never cached", [] {
    Scene scene = shared_budget_scene();
    scene.failures[DesktopOp::fetch_properties] = "Catastrophic failure";
    return scene;
  });
  return scenes;
}

// Every element of the desktop, as the raw view reaches them (the control
// view's are among them), in pre-order; none of them with fetched properties.
std::vector<Element> every_element(FakeDesktop& desktop, const UiaClient& client) {
  std::vector<Element> out;
  Result<Element> root = desktop.root_element(client.automation);
  if (!root) return out;
  std::function<void(const Element&)> visit = [&](const Element& e) {
    out.push_back(e);
    for (platform::Step c = desktop.first_child(client.raw_view, e, {}); c.ok() && c->has_value();
         c = desktop.next_sibling(client.raw_view, **c, {})) {
      visit(**c);
    }
  };
  visit(*root);
  return out;
}

// The first `head` elements (the root, the windows, the top of their trees)
// and every so many after them, about `total` in all.
std::vector<Element> sample(std::vector<Element> elements, std::size_t head, std::size_t total) {
  if (elements.size() <= total) return elements;
  std::vector<Element> out(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(head));
  if (total <= head) return out;
  const std::size_t stride = (elements.size() - head) / (total - head) + 1;
  for (std::size_t i = head; i < elements.size(); i += stride) out.push_back(elements[i]);
  return out;
}

struct Reading {
  UiaNode node;
  std::size_t budget_left = 0;
  std::vector<std::string> asked;  // what the name fallback was asked, in order
};

struct Limits {
  std::size_t depth;
  std::size_t budget;
};

struct Reads {
  bool with_rect;
  bool with_fallback;
};

// What to compare on each start element.
struct Matrix {
  std::vector<Limits> limits;
  std::vector<Reads> reads;
  // Also with the start element's properties fetched, as a walk hands
  // elements over (else only as from elsewhere: without).
  bool fetched_starts = true;
};

Reading read_snapshot(FakeDesktop& desktop, bool one_request, const platform::Walker& walker,
                      const Element& start, const Limits& l, const Reads& how) {
  Reading r;
  r.budget_left = l.budget;
  NameFallback fallback;
  if (how.with_fallback) {
    fallback = [&](const Element& e, std::string_view class_name) -> std::optional<std::string> {
      // The element handed over is the live one: ask it for its name.
      Result<std::u16string> name = desktop.name(e);
      r.asked.push_back(fmt::format("{}|{}", class_name,
                                    name ? unicode::from_utf16(*name) : "! " + name.error()));
      if (r.asked.size() % 2 == 0) return std::nullopt;
      return fmt::format("fallback {}", r.asked.size());
    };
  }
  r.node = one_request ? build_uia_snapshot(desktop, walker, start, l.depth, r.budget_left,
                                            how.with_rect, fallback)
                       : build_uia_snapshot_by_walker(desktop, walker, start, l.depth,
                                                      r.budget_left, how.with_rect, fallback);
  return r;
}

// The first way in which the one request and the walk read differently,
// from each start element in both views; empty when they never do.
std::string compare_paths(FakeDesktop& desktop, const UiaClient& client,
                          const std::vector<Element>& elements, const Matrix& m) {
  const PropertySet all = platform::Property::name | platform::Property::automation_id |
                          platform::Property::class_name | platform::Property::control_type |
                          platform::Property::bounding_rect;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::vector<Element> starts = {elements[i]};
    if (m.fetched_starts) {
      if (Result<Element> fetched = desktop.fetch_properties(elements[i], all)) starts.push_back(*fetched);
    }
    for (const Element& start : starts) {
      for (bool raw : {false, true}) {
        const platform::Walker& walker = raw ? client.raw_view : client.control_view;
        for (const Limits& l : m.limits) {
          for (const Reads& how : m.reads) {
            const Reading walked = read_snapshot(desktop, false, walker, start, l, how);
            const Reading requested = read_snapshot(desktop, true, walker, start, l, how);
            std::string d = first_difference(requested.node, walked.node, "root");
            if (d.empty() && requested.budget_left != walked.budget_left) {
              d = fmt::format("budget left {} against {}", requested.budget_left, walked.budget_left);
            }
            if (d.empty() && requested.asked != walked.asked) d = "the fallback was asked otherwise";
            if (!d.empty()) {
              return fmt::format("element {} ({} view, depth {}, budget {}{}{}{}): {}", i,
                                 raw ? "raw" : "control", l.depth, l.budget,
                                 how.with_rect ? ", rectangles" : "",
                                 how.with_fallback ? ", fallback" : "",
                                 start.cached().fetched.empty() ? "" : ", fetched", d);
            }
          }
        }
      }
    }
  }
  return {};
}

TEST(UiaSnapshotPathsTest, OneRequestGivesTheWalkersTreeOnEveryScene) {
  const Matrix matrix = {
      {{0, UIA_NODE_BUDGET}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 17},
       {199, UIA_NODE_BUDGET}, {200, UIA_NODE_BUDGET}},
      {{false, false}, {true, false}, {false, true}},
  };
  for (const auto& [label, make] : every_scene()) {
    FakeDesktop desktop(make());
    Result<UiaClient> client = open_uia_client(desktop, UiaViews::control_and_raw);
    ASSERT_TRUE(client.ok()) << label;
    // A later tree version is in force before anything is read.
    desktop.fake_clock().advance(std::chrono::seconds(1));
    const std::vector<Element> elements = every_element(desktop, *client);
    ASSERT_FALSE(elements.empty()) << label;
    EXPECT_EQ(compare_paths(desktop, *client, sample(elements, 12, 30), matrix), "") << label;
  }
}

// Every in-memory desktop the tests of this program make is read both ways
// again when they are done: the scene as it stands at the start and at each
// later tree version. What the scene scripts for chosen calls (failure runs,
// events after a call) is left out: the two ways make different calls.
std::mutex& recorded_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Scene>& recorded_scenes() {
  static std::vector<Scene> scenes;
  return scenes;
}

void record_scene(const Scene& scene) {
  std::lock_guard lock(recorded_mutex());
  recorded_scenes().push_back(scene);
}

// A scene's trees as both views show them, to read each distinct scene once.
std::string fingerprint(FakeDesktop& desktop, const UiaClient& client) {
  Result<Element> root = desktop.root_element(client.automation);
  if (!root) return {};
  std::string out;
  for (const platform::Walker* walker : {&client.control_view, &client.raw_view}) {
    std::size_t budget = std::numeric_limits<std::size_t>::max();
    std::function<void(const UiaNode&)> add = [&](const UiaNode& n) {
      out += fmt::format("[{}|{}|{}|{}|{}|{}", n.role, n.name, n.automation_id, n.class_name, n.x,
                         n.width);
      for (const UiaNode& c : n.children) add(c);
      out += ']';
    };
    add(build_uia_snapshot_by_walker(desktop, *walker, *root, 0, budget, true));
  }
  return out;
}

std::string replay(Scene scene, std::set<std::string>& seen) {
  scene.failure_runs.clear();
  std::erase_if(scene.script, [](const platform::ScriptEvent& e) { return e.after.has_value(); });
  std::vector<platform::Clock::duration> moments = {platform::Clock::duration::zero()};
  for (const platform::SceneWindow& w : scene.windows) {
    for (const platform::TreeVersion& v : w.versions) moments.push_back(v.at);
  }
  std::sort(moments.begin(), moments.end());
  const Matrix matrix = {
      {{0, UIA_NODE_BUDGET}, {0, 1}, {0, 3}, {0, 17}, {199, UIA_NODE_BUDGET}},
      {{false, false}, {true, true}},
      false,
  };
  FakeDesktop desktop(std::move(scene));
  Result<UiaClient> client = open_uia_client(desktop, UiaViews::control_and_raw);
  if (!client) return {};  // a scene whose client fails has no tree to read
  for (platform::Clock::duration at : moments) {
    if (at > desktop.elapsed()) desktop.fake_clock().advance(at - desktop.elapsed());
    if (!seen.insert(fingerprint(desktop, *client)).second) continue;
    std::vector<Element> elements = every_element(desktop, *client);
    // A tree of thousands is read whole from the root and its first window
    // (enough to hit the node limit), with rectangles and the fallback.
    const bool large = elements.size() > 2000;
    Matrix m = matrix;
    if (large) m.reads = {{true, true}};
    std::string d =
        compare_paths(desktop, *client, large ? sample(elements, 2, 2) : sample(elements, 8, 16), m);
    if (!d.empty()) return d;
  }
  return {};
}

class ReplayEveryScene : public ::testing::Environment {
 public:
  void SetUp() override { FakeDesktop::observe_scenes(&record_scene); }
  void TearDown() override {
    FakeDesktop::observe_scenes(nullptr);
    std::vector<Scene> scenes;
    {
      std::lock_guard lock(recorded_mutex());
      scenes.swap(recorded_scenes());
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
      const std::string d = replay(std::move(scenes[i]), seen);
      if (!d.empty()) {
        ADD_FAILURE() << "The one request and the walk read desktop " << i
                      << " of this run differently: " << d;
      }
    }
  }
};

::testing::Environment* const replay_every_scene =
    ::testing::AddGlobalTestEnvironment(new ReplayEveryScene);

TEST(UiaSnapshotPathsTest, EveryDesktopTheTestsMakeIsReadBothWaysAfterwards) {
  std::size_t before = 0;
  {
    std::lock_guard lock(recorded_mutex());
    before = recorded_scenes().size();
  }
  FakeDesktop desktop(pre_order_scene());
  std::lock_guard lock(recorded_mutex());
  ASSERT_EQ(recorded_scenes().size(), before + 1);
  EXPECT_EQ(recorded_scenes().back().windows.at(0).children.at(0).name, u"A");
}

TEST(UiaSnapshotPathsTest, OneRequestIsOneDesktopCallWhateverTheSize) {
  struct Case {
    std::string label;
    std::function<Scene()> make;
    std::size_t budget;
  };
  const std::vector<Case> cases = {
      {"bushy, whole", bushy_scene, UIA_NODE_BUDGET},
      {"bushy, cut by the budget", bushy_scene, 50},
      {"slack thread", [] { return slack_test::thread_scene({}); }, UIA_NODE_BUDGET},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop(c.make());
    Result<UiaClient> client = open_uia_client(desktop);
    ASSERT_TRUE(client.ok());
    WindowSearch found = find_slack_window(desktop, client->automation, client->control_view);
    Element window;
    if (found.ok() && found->has_value()) {
      window = **found;
    } else {
      Result<Element> root = desktop.root_element(client->automation);
      ASSERT_TRUE(root.ok());
      window = **desktop.first_child(client->control_view, *root, {});
    }
    const std::size_t handles_before = desktop.live_handles();
    desktop.reset_calls();
    std::size_t budget = c.budget;
    const UiaNode root = build_uia_snapshot(desktop, client->control_view, window, 0, budget, true);
    EXPECT_GT(count_snapshot_nodes(root), 10u) << c.label;
    EXPECT_EQ(desktop.calls(DesktopOp::subtree), 1u) << c.label;
    EXPECT_EQ(desktop.total_calls(), 1u) << c.label;
    // Every element that came back is released again.
    EXPECT_EQ(desktop.live_handles(), handles_before) << c.label;
  }
}

TEST(UiaSnapshotPathsTest, WhereTheOneRequestFailsTheWalkReadsTheSnapshot) {
  FakeDesktop desktop(shared_budget_scene());
  Result<UiaClient> client = open_uia_client(desktop);
  ASSERT_TRUE(client.ok());
  Result<Element> root = desktop.root_element(client->automation);
  ASSERT_TRUE(root.ok());
  const Element window = **desktop.first_child(client->control_view, *root, {});
  desktop.inject_failure(DesktopOp::subtree, "Operation timed out", 0, 1);
  desktop.reset_calls();
  std::size_t budget = UIA_NODE_BUDGET;
  const UiaNode walked = build_uia_snapshot(desktop, client->control_view, window, 0, budget, false);
  EXPECT_EQ(shape(walked), "W(A(A1,A2),B(B1))");
  EXPECT_EQ(budget, UIA_NODE_BUDGET - 6);
  EXPECT_EQ(desktop.calls(DesktopOp::subtree), 1u);
  EXPECT_GT(desktop.calls(DesktopOp::first_child), 0u);
  // The next snapshot is one request again, and reads the same.
  desktop.reset_calls();
  budget = UIA_NODE_BUDGET;
  EXPECT_EQ(build_uia_snapshot(desktop, client->control_view, window, 0, budget, false), walked);
  EXPECT_EQ(desktop.total_calls(), 1u);
}

}  // namespace
}  // namespace talvex
