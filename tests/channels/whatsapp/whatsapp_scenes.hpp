#pragma once
// Small builders for WhatsApp windows on the in-memory desktop.

#include <string>
#include <utility>
#include <vector>

#include "base/unicode.hpp"
#include "platform/fake/scene.hpp"

namespace talvex::testing {

inline constexpr platform::WindowHandle WHATSAPP_HANDLE = 0x2000;
inline constexpr std::uint32_t WHATSAPP_PID = 77;

inline platform::SceneNode wa_node(std::string_view role, std::string_view name = {},
                                   std::vector<platform::SceneNode> children = {}) {
  return platform::scene_node(role, unicode::to_utf16(name), std::move(children));
}

inline platform::SceneNode wa_row(std::string_view bubble) {
  return wa_node("DataItem", {}, {wa_node("Group", bubble)});
}

inline platform::SceneNode wa_button(std::string_view name, std::int32_t width) {
  platform::SceneNode b = wa_node("Button", name);
  b.rect = {0, 0, width, 40};
  return b;
}

// The web document, with a Text pattern holding `selection`.
inline platform::SceneNode wa_document(std::vector<platform::SceneNode> children,
                                       std::vector<std::u16string> selection = {}) {
  platform::SceneNode doc = wa_node("Document", {}, std::move(children));
  doc.automation_id = u"RootWebArea";
  doc.selection = std::move(selection);
  return doc;
}

// A conversation pane: a header bar with `header` buttons above the list.
inline platform::SceneNode wa_pane(std::vector<platform::SceneNode> header,
                                   std::vector<platform::SceneNode> rows) {
  platform::SceneNode list = wa_node("Group", {}, std::move(rows));
  list.automation_id = u"list";
  return wa_node("Group", {}, {wa_node("Group", {}, std::move(header)), std::move(list)});
}

inline platform::SceneWindow wa_window(std::vector<platform::SceneNode> children) {
  platform::SceneWindow w;
  w.handle = WHATSAPP_HANDLE;
  w.pid = WHATSAPP_PID;
  w.title = u"WhatsApp";
  w.class_name = u"WinUIDesktopWin32WindowClass";
  w.rect = {0, 0, 1200, 800};
  w.children = std::move(children);
  return w;
}

inline platform::Scene wa_scene(std::vector<platform::SceneNode> document_children,
                                std::vector<std::u16string> selection = {}) {
  platform::Scene scene;
  scene.windows.push_back(
      wa_window({wa_document(std::move(document_children), std::move(selection))}));
  return scene;
}

}  // namespace talvex::testing
