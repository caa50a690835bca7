#include "channels/uia.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "platform/fake/desktop.hpp"
#include "uia_scenes.hpp"

namespace talvex::uia_test {
namespace {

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

}  // namespace
}  // namespace talvex::uia_test
