#include "channels/zalo/zalo_window_finder.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/uia_scenes.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex::uia_test {
namespace {

class ZaloWindowFinderTest : public UiaTest {};

TEST_F(ZaloWindowFinderTest, PicksTheAppsTopLevelWindowAmongDecoys) {
  const std::u16string chrome = u"Chrome_WidgetWin_1";
  const std::u16string winui = u"WinUIDesktopWin32WindowClass";
  const std::vector<WindowCase> cases = {
      {"zalo with a trailing no-break space", {window(1, chrome, u"Zalo\u00A0")}, "Zalo\u00A0"},
      // WhatsApp's content pane has the Chrome class: only the root's own
      // children are windows.
      {"zalo nested in another window",
       {window(1, winui, u"WhatsApp", {with_class(scene_node("Pane", u"Zalo"), chrome)})}, "-"},
  };
  for (const WindowCase& c : cases) expect_window_found(c, find_zalo_window);
}

}  // namespace
}  // namespace talvex::uia_test
