#pragma once
// The in-memory scenes and the fixture of the UI Automation layer's tests:
// small node and window builders, the scenes the snapshot, finder and
// one-request tests read, and a fixture holding one desktop and its client.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "channels/uia.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::uia_test {

using platform::DesktopOp;
using platform::Element;
using platform::FakeDesktop;
using platform::PropertySet;
using platform::Scene;
using platform::SceneNode;
using platform::SceneWindow;
using platform::scene_node;

inline SceneNode group(std::u16string name, std::vector<SceneNode> children = {}) {
  return scene_node("Group", std::move(name), std::move(children));
}

inline SceneNode with_aid(SceneNode node, std::u16string automation_id) {
  node.automation_id = std::move(automation_id);
  return node;
}

inline SceneNode with_class(SceneNode node, std::u16string class_name) {
  node.class_name = std::move(class_name);
  return node;
}

inline SceneWindow window(platform::WindowHandle handle, std::u16string class_name,
                          std::u16string title, std::vector<SceneNode> children = {}) {
  SceneWindow w;
  w.handle = handle;
  w.pid = static_cast<std::uint32_t>(handle);
  w.class_name = std::move(class_name);
  w.title = std::move(title);
  w.rect = {0, 0, 800, 600};
  w.children = std::move(children);
  return w;
}

inline Scene one_window(std::vector<SceneNode> children) {
  Scene scene;
  scene.windows.push_back(window(0x10, u"Chrome_WidgetWin_1", u"W", std::move(children)));
  return scene;
}

// Names in pre-order, children in parentheses: "W(A(A1),B)".
inline std::string shape(const UiaNode& node) {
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
inline SceneNode bushy(int levels, int fan_out, int& counter) {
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
inline Scene pre_order_scene() {
  return one_window({group(u"A", {group(u"A1", {group(u"A1a")}), group(u"A2")}), group(u"B")});
}

inline Scene two_level_scene() {
  return one_window({group(u"A", {group(u"A1")}), group(u"B", {group(u"B1")})});
}

inline Scene shared_budget_scene() {
  return one_window({group(u"A", {group(u"A1"), group(u"A2")}), group(u"B", {group(u"B1")})});
}

inline Scene bushy_scene() {
  int counter = 0;
  return one_window({bushy(5, 4, counter)});  // 1365 nodes, a third of them hidden
}

inline Scene broken_scene() {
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

inline Scene later_version_scene() {
  Scene scene = one_window({group(u"Old", {group(u"Child")})});
  scene.windows[0].versions.push_back({std::chrono::milliseconds(200), {group(u"New")}});
  return scene;
}

inline Scene rect_scene() {
  SceneNode node = group(u"R");
  node.rect = {-40, 10, 260, 90};
  SceneNode unreadable = group(u"U");
  unreadable.rect = {1, 1, 2, 2};
  unreadable.failures[DesktopOp::bounding_rect] = "Access is denied.";
  return one_window({node, unreadable});
}

inline Scene fallback_scene() {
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

inline Scene utf16_scene() {
  SceneNode node = group(u"Nh\u1EADp");
  node.automation_id = std::u16string(u"a") + char16_t(0xD800);  // an unpaired surrogate
  return one_window({node});
}

inline const std::vector<std::pair<std::int32_t, std::string>>& control_type_cases() {
  static const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {50000, "Button"},   {50004, "Edit"},     {50020, "Text"},   {50026, "Group"},
      {50029, "DataItem"}, {50030, "Document"}, {50032, "Window"}, {50033, "Pane"},
      {50040, "AppBar"},   {49999, ""},         {50041, ""},       {0, ""},
  };
  return cases;
}

inline Scene control_type_scene() {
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

inline Scene prefix_scene() {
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

inline Scene value_capable_scene() {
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

  // One case of an app's window finder: the top-level windows, and the
  // title of the window it should pick ("-" for none).
  struct WindowCase {
    std::string label;
    std::vector<SceneWindow> windows;
    std::string found;
  };
  using WindowFinder = WindowSearch (*)(platform::Desktop& desktop,
                                        const platform::Automation& automation,
                                        const platform::Walker& walker);

  void expect_window_found(const WindowCase& c, WindowFinder find) {
    Scene scene;
    scene.windows = c.windows;
    load(std::move(scene));
    WindowSearch search = find(*desktop_, client_.automation, client_.control_view);
    ASSERT_TRUE(search.ok()) << c.label;
    std::string found = "-";
    if (*search) found = unicode::from_utf16(*desktop_->name(**search));
    EXPECT_EQ(found, c.found) << c.label;
  }

  std::unique_ptr<FakeDesktop> desktop_;
  UiaClient client_;
};

}  // namespace talvex::uia_test
