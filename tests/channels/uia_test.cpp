#include "channels/uia.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/desktop.hpp"
#include "base/unicode.hpp"

namespace talvex {
namespace {

using platform::DesktopOp;
using platform::Element;
using platform::FakeDesktop;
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
  load(one_window({group(u"A", {group(u"A1", {group(u"A1a")}), group(u"A2")}), group(u"B")}));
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
  load(one_window({group(u"A", {group(u"A1")}), group(u"B", {group(u"B1")})}));
  std::size_t budget = 10;
  // The children of a node at depth 199 are listed without taking units.
  EXPECT_EQ(shape(snapshot(top_window(), 199, budget)), "W(A,B)");
  EXPECT_EQ(budget, 9u);
  budget = 10;
  EXPECT_EQ(shape(snapshot(top_window(), 200, budget)), "W");
  EXPECT_EQ(budget, 10u);
}

TEST_F(UiaTest, SnapshotsShareTheCallersBudget) {
  load(one_window({group(u"A", {group(u"A1"), group(u"A2")}), group(u"B", {group(u"B1")})}));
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
  int counter = 0;
  SceneNode tree = bushy(5, 4, counter);  // 1365 nodes, a third of them hidden
  load(one_window({std::move(tree)}));
  struct Case {
    std::size_t budget;
    bool with_rect;
  };
  for (const Case& c : {Case{UIA_NODE_BUDGET, false}, Case{UIA_NODE_BUDGET, true}, Case{50, true},
                        Case{1, false}}) {
    Element w = top_window();
    const std::size_t handles_before = desktop_->live_handles();
    desktop_->reset_calls();
    std::size_t budget = c.budget;
    UiaNode root = snapshot(w, 0, budget, c.with_rect);
    const std::size_t nodes = count_snapshot_nodes(root);
    EXPECT_GT(nodes, 0u);
    EXPECT_LE(desktop_->total_calls(), 2 * nodes) << "budget " << c.budget << " nodes " << nodes;
    // Every element the walk took is released again.
    EXPECT_EQ(desktop_->live_handles(), handles_before);
  }
}

TEST_F(UiaTest, UnreadablePropertiesReadAsEmptyAndFailedStepsEndTheList) {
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
  load(one_window({std::move(broken), std::move(no_children), std::move(last), group(u"Never")}));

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
  Scene scene = one_window({group(u"Old", {group(u"Child")})});
  scene.windows[0].versions.push_back({std::chrono::milliseconds(200), {group(u"New")}});
  load(std::move(scene));
  platform::Step old = desktop_->first_child(client_.control_view, top_window(), {});
  ASSERT_TRUE(old.ok() && old->has_value());
  desktop_->fake_clock().advance(std::chrono::milliseconds(200));
  std::size_t budget = UIA_NODE_BUDGET;
  EXPECT_EQ(snapshot(**old, 0, budget), UiaNode{});
}

TEST_F(UiaTest, RectanglesOnlyWhenAskedFor) {
  SceneNode node = group(u"R");
  node.rect = {-40, 10, 260, 90};
  SceneNode unreadable = group(u"U");
  unreadable.rect = {1, 1, 2, 2};
  unreadable.failures[DesktopOp::bounding_rect] = "Access is denied.";
  load(one_window({node, unreadable}));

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
  load(one_window({named, empty, unreadable, silent, classless}));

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
  SceneNode node = group(u"Nh\u1EADp");
  node.automation_id = std::u16string(u"a") + char16_t(0xD800);  // an unpaired surrogate
  load(one_window({node}));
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
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {50000, "Button"},   {50004, "Edit"},     {50020, "Text"},   {50026, "Group"},
      {50029, "DataItem"}, {50030, "Document"}, {50032, "Window"}, {50033, "Pane"},
      {50040, "AppBar"},   {49999, ""},         {50041, ""},       {0, ""},
  };
  std::vector<SceneNode> nodes;
  for (const auto& [id, name] : cases) {
    SceneNode node;
    node.control_type = id;
    nodes.push_back(node);
  }
  SceneNode unreadable = scene_node("Button");
  unreadable.failures[DesktopOp::control_type] = "Access is denied.";
  nodes.push_back(unreadable);
  load(one_window(std::move(nodes)));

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
  SceneNode a1 = with_aid(group(u"Nh\u1EADp @, tin nh\u1EAFn t\u1EDBi Lan"), u"richInput-deep");
  SceneNode a = with_aid(group(u"A", {a1}), u"messageViewRoot");
  a.class_name = u"pane";
  SceneNode b = with_aid(group(u"B", {with_aid(group(u"B1"), u"composer")}), u"richInput-shallow");
  b.class_name = u"Chrome_WidgetWin_1 extra";
  SceneNode c = with_aid(group(u"C"), u"richInputC");
  c.failures[DesktopOp::automation_id] = "Access is denied.";
  Scene scene = one_window({a, b, c});
  scene.windows[0].failures[DesktopOp::automation_id] = "Access is denied.";
  load(std::move(scene));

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
  SceneNode box = group(u"Box", {group(u"Inner")});
  box.children[0].value = platform::SceneValue{};
  SceneNode later = group(u"Later");
  later.value = platform::SceneValue{};
  SceneNode self = group(u"Self");
  self.value = platform::SceneValue{};
  load(one_window({box, later, self}));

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

}  // namespace
}  // namespace talvex
