#pragma once
// Keys pressed and released through the X server's XTest extension, on a
// connection of its own. Each call returns once the server has made the
// key events (and any grab they start has taken the keyboard), so a test
// can act between a press and the moment the program reads it.

#include <initializer_list>

namespace talvex::gtk_test {

class XKeyboard {
 public:
  XKeyboard();
  ~XKeyboard();
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  // Connected to a server with the extension.
  bool ok() const { return display_ != nullptr; }
  // Keys by their X key symbol names ("Control_L", "a"): down in order, up
  // in reverse order.
  bool press(std::initializer_list<const char*> keys);
  bool release(std::initializer_list<const char*> keys);

 private:
  bool send(std::initializer_list<const char*> keys, bool down);
  void* display_ = nullptr;
};

}  // namespace talvex::gtk_test
