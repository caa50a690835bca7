#include "channels/uia.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "platform/fake/desktop.hpp"
#include "uia_scenes.hpp"

namespace talvex::uia_test {
namespace {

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

}  // namespace
}  // namespace talvex::uia_test
