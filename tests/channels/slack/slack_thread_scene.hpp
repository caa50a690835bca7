#pragma once
// The scroll model of a Slack thread on the in-memory desktop: a pane that
// shows `page` of the thread's rows (the parent first, then the replies),
// moved by `step` rows per wheel notch, as a virtualised list. Shared by the
// full-thread reader's tests and its benchmark.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "channels/chat_records.hpp"
#include "platform/fake/scene.hpp"
#include "slack_test_trees.hpp"

namespace talvex::slack_test {

inline constexpr platform::WindowHandle SLACK_HANDLE = 0x51AC;
inline constexpr platform::Rect PANE_RECT = {800, 100, 1200, 700};
inline constexpr platform::Point PANE_CENTRE = {1000, 400};
inline constexpr platform::Point USER_CURSOR = {5, 5};

struct ThreadModel {
  std::size_t rows = 20;                     // the parent and its replies
  std::optional<std::uint64_t> label_total{};// the pane's "N replies" label
  std::size_t page = 20;  // at least the rows of a pass, as in Slack
  std::size_t step = 3;
  std::optional<std::size_t> position{};// default: the newest rows on screen
  std::size_t sender_every = 1;         // rows between named senders
  std::size_t first = 0;                // number of the first row
};

inline std::string thread_author(std::size_t i, std::size_t sender_every) {
  static const char* const NAMES[] = {"Lan", "Minh", "Hoa"};
  return NAMES[(i / sender_every) % 3];
}

inline UiaNode thread_row(std::size_t i, std::size_t sender_every,
                          std::string text = {}) {
  const std::string sender = i % sender_every == 0 ? thread_author(i, sender_every) : "";
  return row(thread_id(i), sender, fmt::format("{}:{:02} AM", 9 + i / 60, i % 60),
             {text.empty() ? fmt::format("message number {}", i) : text});
}

// What the reader should collect for row i.
inline Message thread_message(std::size_t i, std::size_t sender_every) {
  Message m;
  m.author = thread_author(i - i % sender_every, sender_every);
  m.time = fmt::format("{}:{:02} AM", 9 + i / 60, i % 60);
  m.text = fmt::format("message number {}", i);
  return m;
}

inline std::vector<platform::SceneNode> thread_items(const ThreadModel& model) {
  std::vector<platform::SceneNode> items;
  for (std::size_t i = model.first; i < model.first + model.rows; ++i) {
    items.push_back(to_scene(thread_row(i, model.sender_every)));
  }
  return items;
}

inline platform::Scene thread_scene(const ThreadModel& model) {
  platform::SceneNode thread = platform::scene_node("List");
  thread.automation_id = u"thread";
  thread.rect = PANE_RECT;
  platform::SceneScroll scroll;
  scroll.items = thread_items(model);
  scroll.page = model.page;
  scroll.step = model.step;
  scroll.position = model.position.value_or(model.rows > model.page ? model.rows - model.page : 0);
  thread.scroll = std::move(scroll);

  platform::SceneNode pane = platform::scene_node("Group");
  pane.class_name = u"p-view_contents p-view_contents--secondary";
  pane.automation_id = u"pane";
  pane.rect = PANE_RECT;
  if (model.label_total) {
    pane.children.push_back(platform::scene_node(
        "Text", unicode::to_utf16(fmt::format("{} replies", *model.label_total))));
  }
  pane.children.push_back(std::move(thread));

  platform::SceneNode channel = to_scene(list({row(channel_id(0), "Lan", "9:00 AM", {"see thread"})}));
  platform::SceneNode primary = platform::scene_node("Group", {}, {channel});
  primary.class_name = u"p-view_contents p-view_contents--primary";

  platform::Scene scene;
  scene.windows.push_back(slack_window({primary, pane}, u"general - Acme - Slack"));
  scene.windows.back().handle = SLACK_HANDLE;
  scene.foreground = SLACK_HANDLE;
  scene.cursor = USER_CURSOR;
  return scene;
}

}  // namespace talvex::slack_test
