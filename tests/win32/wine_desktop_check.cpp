// Run by scripts/test-windows before the tests: waits until Wine's desktop
// is up (the first window call waits for its desktop process) and checks
// that it takes a top-level window. Exit status 0, or 1 with the reason.
#include <cstdio>

#include "support/wine_desktop.hpp"

int main() {
  if (const char* reason = talvex::testing::no_x_server_reason()) {
    std::printf("no X server for Wine: %s\n", reason);
    return 1;
  }
  ::GetDesktopWindow();
  if (std::optional<std::string> refused = talvex::testing::desktop_refusal()) {
    std::printf("%s\n", refused->c_str());
    return 1;
  }
  return 0;
}
