#include "channels/whatsapp/whatsapp_window_finder.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/uia_scenes.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::uia_test {
namespace {

class WhatsappWindowFinderTest : public UiaTest {};

TEST_F(WhatsappWindowFinderTest, PicksTheAppsTopLevelWindowAmongDecoys) {
  const std::u16string chrome = u"Chrome_WidgetWin_1";
  const std::u16string winui = u"WinUIDesktopWin32WindowClass";
  SceneWindow classless = window(7, winui, u"WhatsApp");
  classless.failures[DesktopOp::class_name] = "Access is denied.";
  const std::vector<WindowCase> cases = {
      {"whatsapp beta is not whatsapp",
       {window(1, winui, u"WhatsApp Beta"), window(2, winui, u"  WhatsApp  ")}, "  WhatsApp  "},
      {"whatsapp of the chrome class", {window(1, chrome, u"WhatsApp")}, "-"},
      {"a window whose class cannot be read never matches",
       {classless, window(8, winui, u"WhatsApp")}, "WhatsApp"},
  };
  for (const WindowCase& c : cases) expect_window_found(c, find_whatsapp_window);
}

TEST_F(WhatsappWindowFinderTest, ReportsTheRootsFailure) {
  Scene scene;
  scene.windows = {window(1, u"Chrome_WidgetWin_1", u"notes"),
                   window(2, u"Chrome_WidgetWin_1", u"general - Slack")};
  scene.windows[0].failures[DesktopOp::next_sibling] = "The element is not available.";
  load(std::move(scene));
  desktop_->inject_failure(DesktopOp::root_element, "Catastrophic failure");
  WindowSearch search = find_whatsapp_window(*desktop_, client_.automation, client_.control_view);
  ASSERT_FALSE(search.ok());
  EXPECT_EQ(search.error(), "UIA root element unavailable: Catastrophic failure");
}

}  // namespace
}  // namespace talvex::uia_test
