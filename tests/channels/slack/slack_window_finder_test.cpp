#include "channels/slack/slack_window_finder.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/uia_scenes.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::uia_test {
namespace {

class SlackWindowFinderTest : public UiaTest {};

TEST_F(SlackWindowFinderTest, PicksTheAppsTopLevelWindowAmongDecoys) {
  const std::u16string chrome = u"Chrome_WidgetWin_1";
  const std::vector<WindowCase> cases = {
      {"slack after a decoy with Slack in its middle",
       {window(1, chrome, u"Slack Huddle - general"), window(2, chrome, u"general - Acme - Slack ")},
       "general - Acme - Slack "},
      {"slack only in the middle", {window(1, chrome, u"Slack Huddle - general")}, "-"},
      {"slack lower case", {window(1, chrome, u"general - slack")}, "-"},
      {"slack of another class", {window(1, u"Chrome_WidgetWin_0", u"Slack")}, "-"},
      {"zalo is not slack", {window(1, chrome, u"Zalo")}, "-"},
  };
  for (const WindowCase& c : cases) expect_window_found(c, find_slack_window);
}

TEST_F(SlackWindowFinderTest, StopsAtAFailedStep) {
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
}

}  // namespace
}  // namespace talvex::uia_test
