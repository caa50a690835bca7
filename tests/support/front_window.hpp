#pragma once
// A chat app's window alone in front on the in-memory desktop, as the
// foreground probe's tests and its benchmark set it up.

#include <string>
#include <utility>

#include "platform/fake/scene.hpp"

namespace talvex::testing {

inline constexpr platform::WindowHandle FRONT_WINDOW = 0x2000;

inline platform::SceneWindow app_window(std::u16string image, std::u16string title,
                                        platform::Rect rect = {100, 50, 1380, 850}) {
  platform::SceneWindow w;
  w.handle = FRONT_WINDOW;
  w.pid = 4242;
  w.image_path = std::move(image);
  w.title = std::move(title);
  w.class_name = u"Chrome_WidgetWin_1";
  w.rect = rect;
  return w;
}

inline platform::Scene in_front(platform::SceneWindow w) {
  platform::Scene scene;
  scene.windows.push_back(std::move(w));
  scene.foreground = FRONT_WINDOW;
  return scene;
}

}  // namespace talvex::testing
