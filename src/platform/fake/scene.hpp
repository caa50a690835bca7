#pragma once
// What the in-memory desktop starts from and what it is scripted to do: the
// windows with their accessibility trees, the foreground window, the cursor,
// the clipboard, scripted changes and failures. Scenes are built in tests or
// read from a JSON file (the format is documented in docs/desktop-scenes.md).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex::platform {

// One per `Desktop` operation, named like it.
enum class DesktopOp {
  init_com,
  create_automation,
  control_view_walker,
  raw_view_walker,
  root_element,
  first_child,
  next_sibling,
  fetch_properties,
  subtree,
  name,
  automation_id,
  class_name,
  control_type,
  bounding_rect,
  process_id,
  native_window_handle,
  set_focus,
  value_pattern,
  set_value,
  current_value,
  text_pattern,
  selection,
  range_from_child,
  range_text,
  foreground_window,
  window_process_id,
  open_process,
  process_image_path,
  window_text,
  window_rect,
  set_foreground_window,
  bring_window_to_top,
  root_ancestor,
  window_from_point,
  cursor_pos,
  set_cursor_pos,
  send_wheel,
  send_ctrl_v,
  set_clipboard_text,
};
inline constexpr std::size_t DESKTOP_OP_COUNT =
    static_cast<std::size_t>(DesktopOp::set_clipboard_text) + 1;

std::string_view desktop_op_name(DesktopOp op);
std::optional<DesktopOp> desktop_op_from_name(std::string_view name);

// Operations that fail on one element or window, with the platform's text.
// A property named here also reads as absent when a step fetches it.
using Failures = std::map<DesktopOp, std::string>;

// The arguments of a call, as far as failures and script triggers pick calls
// by them. A pattern or range call counts as a call on its element.
struct CallArgs {
  std::optional<std::u16string> automation_id;  // of the element called on
  std::optional<WindowHandle> window;
  std::optional<std::uint32_t> pid;
  std::optional<Point> point;         // set_cursor_pos, window_from_point
  std::optional<std::int32_t> delta;  // send_wheel
  std::optional<std::u16string> text; // set_value, set_clipboard_text

  // Every argument given here is the call's own.
  bool picks(const CallArgs& call) const;
};

inline constexpr std::size_t ALWAYS = std::numeric_limits<std::size_t>::max();

// Of the calls of `op` whose arguments `when` picks, counted from when the
// run is added, calls skip + 1 to skip + times fail with `description`.
struct FailureRun {
  DesktopOp op = DesktopOp::init_com;
  std::string description;
  std::size_t skip = 0;
  std::size_t times = ALWAYS;
  CallArgs when;
};

struct SceneNode;

// The Value pattern. After SetValue, CurrentValue answers `read_back` with
// every "{}" replaced by the value set (the app rewriting what it got), or
// the value itself when there is no `read_back`; with `apply_after`, only
// from that long after the SetValue on (until then: what it read before).
struct SceneValue {
  std::u16string value;
  bool settable = true;
  std::optional<std::u16string> read_back{};
  os::Clock::duration apply_after{};
};

// A virtualised list: `page` of the `items` show as children (after the
// fixed ones), from `position` on. Wheel input over the node moves the
// position by `step` per notch of 120 (up: towards the first item), within
// the list; smaller deltas add up to notches. An item that leaves the page is
// gone, and comes back as a new element.
struct SceneScroll {
  std::vector<SceneNode> items;
  std::size_t page = 10;
  std::size_t position = 0;
  std::size_t step = 3;
};

struct SceneNode {
  std::int32_t control_type = 0;  // a UI Automation control type id; 0 for none
  std::u16string name;
  std::u16string automation_id;
  std::u16string class_name;
  Rect rect;
  bool control_view = true;  // false: only the raw view sees the node
  WindowHandle native_window = 0;
  std::optional<SceneValue> value;
  // A Text pattern whose selection is these ranges, in order.
  std::optional<std::vector<std::u16string>> selection;
  // The text of the range a Text pattern above gives for this node.
  std::u16string range_text;
  std::optional<SceneScroll> scroll;
  Failures failures;
  std::vector<SceneNode> children;
};

// A node with a control type given by name ("Button", "Text", ...).
SceneNode scene_node(std::string_view role, std::u16string name = {},
                     std::vector<SceneNode> children = {});

// A later tree of a window's element, from virtual time `at` on.
struct TreeVersion {
  os::Clock::duration at{};
  std::vector<SceneNode> children;
};

struct SceneWindow {
  WindowHandle handle = 0;
  std::uint32_t pid = 0;
  std::u16string image_path;
  std::u16string title;
  std::u16string class_name;
  Rect rect;
  WindowHandle parent = 0;  // 0: a top-level window, a child of the desktop root
  // The window element's Name when it is not the title (then it does not
  // follow title changes either).
  std::optional<std::u16string> element_name;
  // Window, process and window-element operations that fail.
  Failures failures;
  std::vector<SceneNode> children;    // the window element's children at the start
  std::vector<TreeVersion> versions;  // later trees
};

struct TitleChange {
  WindowHandle window = 0;
  std::u16string title;
};

// New nodes inside a long-lived element (the first element with the
// automation id `into`): among its children, or among its items when it is
// a scrolled list. Added at the start of a list, they keep the page where it
// was (older rows loading above the ones on screen).
struct TreeAddition {
  std::u16string into;
  bool at_start = false;
  std::vector<SceneNode> nodes;
};

// A scripted change, set off either at a virtual time or `delay` after the
// `nth` call of an operation whose arguments `when` picks (a zero delay:
// right after that call, before the next one). It makes every change it
// names.
struct ScriptEvent {
  std::optional<os::Clock::duration> at;
  std::optional<DesktopOp> after;
  std::size_t nth = 1;
  os::Clock::duration delay{};
  // The foreground window becomes this one (an inner none: no window).
  std::optional<std::optional<WindowHandle>> foreground{};
  CallArgs when{};
  std::optional<Point> cursor{};  // another program moves the mouse
  std::optional<TitleChange> title{};
  std::optional<TreeAddition> add{};
  // The first element with this automation id, and all below it, goes.
  std::optional<std::u16string> remove{};
};

struct Scene {
  std::vector<SceneWindow> windows;
  std::optional<WindowHandle> foreground;
  Point cursor;
  std::optional<std::u16string> clipboard;
  std::vector<ScriptEvent> script;
  // Operations that always fail; a property named here also reads as absent
  // when a step fetches it.
  Failures failures;
  // Failures of chosen calls: by count, by argument, or both.
  std::vector<FailureRun> failure_runs;
};

// Scenes from their JSON form; errors carry the position.
Result<Scene> parse_scene(std::string_view json_text);
Result<Scene> load_scene_file(const std::filesystem::path& path);

}  // namespace talvex::platform
