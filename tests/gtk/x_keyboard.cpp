// A file of its own: XTest's and Xlib's macros (Bool, Status) would hide the
// program's names in the cases' files.
#include "gtk/x_keyboard.hpp"

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace talvex::gtk_test {

XKeyboard::XKeyboard() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return;
  }
  display_ = display;
}

XKeyboard::~XKeyboard() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool XKeyboard::press(std::initializer_list<const char*> keys) { return send(keys, true); }

bool XKeyboard::release(std::initializer_list<const char*> keys) { return send(keys, false); }

bool XKeyboard::send(std::initializer_list<const char*> keys, bool down) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return false;
  std::vector<unsigned> codes;
  for (const char* key : keys) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    if (code == 0) return false;
    codes.push_back(code);
  }
  if (!down) codes.assign(codes.rbegin(), codes.rend());
  for (unsigned code : codes) XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  // The server makes XTest's events as it takes the request: once the
  // round trip is answered they have been made.
  XSync(display, False);
  return true;
}

}  // namespace talvex::gtk_test
