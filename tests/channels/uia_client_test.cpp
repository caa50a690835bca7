#include "channels/uia.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/desktop.hpp"
#include "uia_scenes.hpp"

namespace talvex::uia_test {
namespace {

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
}  // namespace talvex::uia_test
