#pragma once
// What the shared automation code knows of one chat app: its descriptor, the
// process names its windows run under and how its top-level window is
// recognised. Each app's folder holds its profile; the foreground probe and
// the window finders read profiles instead of branching on the app.

#include <span>
#include <string_view>

#include "channels/channels.hpp"
#include "channels/chat_app.hpp"

namespace talvex {

// The app's top-level window among the desktop root's children: its class,
// and its name with white space trimmed from both ends either ending with
// or equal to `title`.
struct AppWindowRule {
  enum class Title { ends_with, equals };

  std::string_view window_class;
  std::string_view title;
  Title match = Title::equals;

  bool matches(std::string_view class_name, std::string_view trimmed_name) const {
    if (class_name != window_class) return false;
    return match == Title::ends_with ? trimmed_name.ends_with(title) : trimmed_name == title;
  }
};

struct AppProfile {
  ChatApp app;
  const ChannelInfo& info;
  // Tried in this order, each only when the ones before it gave nothing.
  std::span<const std::string_view> process_names;
  AppWindowRule window;
};

// Chromium-based apps (Slack, Zalo) share this top-level window class.
inline constexpr std::string_view CHROME_WINDOW_CLASS = "Chrome_WidgetWin_1";

}  // namespace talvex
