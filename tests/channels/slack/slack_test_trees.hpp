#pragma once
// Slack-shaped snapshot trees and scene nodes shared by the Slack tests.

#include <string>
#include <utility>
#include <vector>

#include "channels/uia.hpp"
#include "platform/fake/scene.hpp"
#include "base/unicode.hpp"

#include <ostream>

#include "channels/chat_records.hpp"

namespace talvex {

// Readable failures: progress records print as their JSON.
inline void PrintTo(const ReadProgress& p, std::ostream* os) {
  *os << serialize_read_progress(p);
}

}  // namespace talvex

namespace talvex::slack_test {

inline UiaNode node(std::string role, std::string name = {}, std::vector<UiaNode> children = {}) {
  UiaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

inline UiaNode with_class(UiaNode n, std::string class_name) {
  n.class_name = std::move(class_name);
  return n;
}

// A message row: the hover class on the row, a sender button when `sender`
// is not empty, a time label when `time` is not empty, then the body texts.
inline UiaNode row(std::string id, std::string sender, std::string time,
                   std::vector<std::string> texts) {
  UiaNode r = with_class(node("ListItem"), "c-virtual_list__item c-message_kit__hover");
  r.automation_id = std::move(id);
  if (!sender.empty()) {
    r.children.push_back(with_class(node("Button", sender), "c-message__sender_button"));
  }
  // Slack's time label is a link, so its text is not part of the body.
  if (!time.empty()) r.children.push_back(with_class(node("Hyperlink", time), "c-timestamp"));
  UiaNode body = with_class(node("Group"), "c-message_kit__blocks");
  for (std::string& t : texts) body.children.push_back(node("Text", std::move(t)));
  r.children.push_back(std::move(body));
  return r;
}

inline std::string channel_id(std::size_t i) { return "message-list_" + std::to_string(i); }
inline std::string thread_id(std::size_t i) {
  return "C01-thread-list-Thread_" + std::to_string(i);
}

inline UiaNode list(std::vector<UiaNode> rows, std::string name = {}) {
  return node("List", std::move(name), std::move(rows));
}

// The same tree as scene nodes for the in-memory desktop.
inline platform::SceneNode to_scene(const UiaNode& n) {
  platform::SceneNode s = platform::scene_node(n.role, unicode::to_utf16(n.name));
  s.automation_id = unicode::to_utf16(n.automation_id);
  s.class_name = unicode::to_utf16(n.class_name);
  for (const UiaNode& child : n.children) s.children.push_back(to_scene(child));
  return s;
}

inline platform::SceneWindow slack_window(std::vector<platform::SceneNode> children,
                                          std::u16string title = u"general - Acme - Slack") {
  platform::SceneWindow w;
  w.handle = 0x51AC;
  w.pid = 4242;
  w.title = std::move(title);
  w.class_name = u"Chrome_WidgetWin_1";
  w.rect = {0, 0, 1200, 800};
  w.children = std::move(children);
  return w;
}

}  // namespace talvex::slack_test
