#pragma once
// Which chat app a conversation belongs to, and the conversation in front as
// the foreground probe sees it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvex {

enum class ChatApp { slack, zalo, whatsapp };

// Named like the channel ids. The values run from 0 without gaps, and this
// switch names each (the compiler warns of one it lacks): a value past the
// last has the empty name, which is how the registry's test finds them all.
constexpr std::string_view chat_app_name(ChatApp app) {
  switch (app) {
    case ChatApp::slack:
      return "slack";
    case ChatApp::zalo:
      return "zalo";
    case ChatApp::whatsapp:
      return "whatsapp";
  }
  return "";
}

// The app of a channel id, matched exactly; the Simulator and unknown ids
// have none.
constexpr std::optional<ChatApp> chat_app_from_id(std::string_view id) {
  for (ChatApp app : {ChatApp::slack, ChatApp::zalo, ChatApp::whatsapp}) {
    if (chat_app_name(app) == id) return app;
  }
  return std::nullopt;
}

// The centre (x, y) of a window in screen pixels.
using WindowCenter = std::pair<double, double>;

struct ConversationKey {
  std::string label;  // the window title, trimmed; never empty
  ChatApp app = ChatApp::slack;

  // The same conversation when both the label and the app agree.
  bool operator==(const ConversationKey&) const = default;
};

}  // namespace talvex
