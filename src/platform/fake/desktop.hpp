#pragma once
// The in-memory desktop: a whole platform of its own behind the `Desktop`
// interface, with a second face for tests. It holds windows (handle, process
// id, image path, title, class, rectangle and accessibility tree), the
// foreground window, the cursor, the clipboard and a record of synthesised
// input, and it runs on a virtual clock: sleeps return at once and move the
// clock, and scripted changes (later tree versions, foreground switches)
// happen at virtual times. Every operation is counted and can be made to
// fail. The program uses it on Linux, loaded from a scene file; the scene
// format is documented in tests/fixtures/desktop/README.md.
//
// Trees: the control view skips nodes marked as outside it (their children
// show in their place), as UI Automation's control view does. When a window
// switches to a later tree version, elements of the earlier one are gone:
// every call on them fails, as calls on a vanished element do.

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "base/result.hpp"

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
  now,
  sleep_for,
};
inline constexpr std::size_t DESKTOP_OP_COUNT = static_cast<std::size_t>(DesktopOp::sleep_for) + 1;

std::string_view desktop_op_name(DesktopOp op);
std::optional<DesktopOp> desktop_op_from_name(std::string_view name);

// Operations that fail on one element or window, with the platform's text.
// A property named here also reads as absent when a step fetches it.
using Failures = std::map<DesktopOp, std::string>;

struct SceneNode;

// The Value pattern. After SetValue, CurrentValue answers `read_back` with
// every "{}" replaced by the value set (the app rewriting what it got), or
// the value itself when there is no `read_back`.
struct SceneValue {
  std::u16string value;
  bool settable = true;
  std::optional<std::u16string> read_back;
};

// A scrolled list: `page` of the `items` show as children (after the fixed
// ones), from `position` on. A wheel notch over the node moves the position
// by `step` (up: towards the first item), within the list.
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
  Clock::duration at{};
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
  // The window element's Name when it is not the title.
  std::optional<std::u16string> element_name;
  // Window, process and window-element operations that fail.
  Failures failures;
  std::vector<SceneNode> children;   // the window element's children at the start
  std::vector<TreeVersion> versions;  // later trees
};

// A scripted foreground change, either at a virtual time or `delay` after
// the `nth` call of an operation (a zero delay: right after that call).
struct ScriptEvent {
  std::optional<Clock::duration> at;
  std::optional<DesktopOp> after;
  std::size_t nth = 1;
  Clock::duration delay{};
  std::optional<WindowHandle> foreground;  // none: no foreground window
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
};

// Scenes from their JSON form; errors carry the position.
Result<Scene> parse_scene(std::string_view json_text);
Result<Scene> load_scene_file(const std::filesystem::path& path);

struct InputEvent {
  enum class Kind { wheel, ctrl_v };
  Kind kind = Kind::wheel;
  Point cursor;
  std::int32_t delta = 0;                  // wheel
  std::optional<WindowHandle> foreground;  // the window the input went to
  std::u16string pasted;                   // ctrl_v: the clipboard text at the time
  Clock::duration at{};
};

struct ValueWrite {
  std::u16string automation_id;
  std::u16string value;
};

class FakeDesktop final : public Desktop {
 public:
  static constexpr std::size_t ALWAYS = std::numeric_limits<std::size_t>::max();

  explicit FakeDesktop(Scene scene = {});
  ~FakeDesktop() override;

  // --- Desktop ---
  Status init_com() override;
  Result<Automation> create_automation() override;
  Result<Walker> control_view_walker(const Automation& automation) override;
  Result<Walker> raw_view_walker(const Automation& automation) override;
  Result<Element> root_element(const Automation& automation) override;
  Step first_child(const Walker& walker, const Element& element, PropertySet fetch) override;
  Step next_sibling(const Walker& walker, const Element& element, PropertySet fetch) override;
  Result<Element> fetch_properties(const Element& element, PropertySet fetch) override;
  Result<std::u16string> name(const Element& element) override;
  Result<std::u16string> automation_id(const Element& element) override;
  Result<std::u16string> class_name(const Element& element) override;
  Result<std::int32_t> control_type(const Element& element) override;
  Result<Rect> bounding_rect(const Element& element) override;
  Result<std::uint32_t> process_id(const Element& element) override;
  Result<WindowHandle> native_window_handle(const Element& element) override;
  Status set_focus(const Element& element) override;
  Result<ValuePattern> value_pattern(const Element& element) override;
  Status set_value(const ValuePattern& pattern, std::u16string_view value) override;
  Result<std::u16string> current_value(const ValuePattern& pattern) override;
  Result<TextPattern> text_pattern(const Element& element) override;
  Result<std::vector<TextRange>> selection(const TextPattern& pattern) override;
  Result<TextRange> range_from_child(const TextPattern& pattern, const Element& child) override;
  Result<std::u16string> range_text(const TextRange& range) override;
  std::optional<WindowHandle> foreground_window() override;
  Result<std::uint32_t> window_process_id(WindowHandle window) override;
  Result<Process> open_process(std::uint32_t pid) override;
  Result<std::u16string> process_image_path(const Process& process, std::size_t capacity) override;
  Result<std::u16string> window_text(WindowHandle window, std::size_t capacity) override;
  Result<Rect> window_rect(WindowHandle window) override;
  Status set_foreground_window(WindowHandle window) override;
  Status bring_window_to_top(WindowHandle window) override;
  std::optional<WindowHandle> root_ancestor(WindowHandle window) override;
  std::optional<WindowHandle> window_from_point(Point point) override;
  Result<Point> cursor_pos() override;
  Status set_cursor_pos(Point point) override;
  Status send_wheel(std::int32_t delta) override;
  Status send_ctrl_v() override;
  Status set_clipboard_text(std::u16string_view text) override;
  Clock::time_point now() override;
  void sleep_for(Clock::duration duration) override;

  // --- Control surface for tests ---
  // Calls skip + 1 to skip + times of `op` (counted from now) fail with
  // `description`. Operations that answer an optional answer none instead.
  // Only the operation's own calls count: properties a step fetches stay
  // readable (a property unreadable everywhere is the scene's `failures`).
  void inject_failure(DesktopOp op, std::string description, std::size_t skip = 0,
                      std::size_t times = ALWAYS);
  std::size_t calls(DesktopOp op) const;
  std::size_t total_calls() const;
  void reset_calls();
  // Platform references handed out and not yet released.
  std::size_t live_handles() const;

  Clock::duration elapsed() const;
  void advance(Clock::duration duration);
  // Applies what has come due first, as every operation does.
  std::optional<WindowHandle> foreground();
  void set_foreground(std::optional<WindowHandle> window);
  Point cursor() const;
  std::optional<std::u16string> clipboard() const;
  std::vector<std::u16string> clipboard_writes() const;
  std::vector<InputEvent> input() const;
  std::vector<ValueWrite> value_writes() const;
  // Of the first node, in the current trees, with this automation id.
  std::optional<std::u16string> value_of(std::u16string_view automation_id) const;
  std::optional<std::size_t> scroll_position(std::u16string_view automation_id) const;
  // The automation id of the element that last got the focus.
  std::optional<std::u16string> focused_automation_id() const;

 private:
  struct Node;
  struct Window;
  struct Injection {
    DesktopOp op;
    std::string description;
    std::size_t skip;
    std::size_t times;
    std::size_t seen = 0;
  };
  struct Pending {
    Clock::duration due;
    std::optional<WindowHandle> foreground;
  };

  // Counts the call, applies what has come due and answers an injected
  // failure, if any. Callers hold the lock.
  std::optional<std::string> enter(DesktopOp op);
  void apply_due();
  void refresh_versions();

  std::size_t add_node(SceneNode&& scene, std::size_t window, std::size_t version,
                       std::size_t parent, std::size_t index, bool is_item);
  bool valid(std::size_t node) const;
  std::optional<std::size_t> raw_first(std::size_t node) const;
  std::optional<std::size_t> raw_next(std::size_t node) const;
  std::optional<std::size_t> view_first(std::size_t node, bool raw) const;
  std::optional<std::size_t> view_next(std::size_t node, bool raw) const;
  bool visible_in(std::size_t node, bool raw) const;
  CachedProperties properties_of(std::size_t node, PropertySet fetch) const;
  Element element_for(std::size_t node, PropertySet fetch) const;
  const Window* window_by_handle(WindowHandle handle) const;
  const Window* window_by_pid(std::uint32_t pid) const;
  std::optional<std::string> node_failure(std::size_t node, DesktopOp op) const;
  Result<std::size_t> node_of(const Element& element, DesktopOp op) const;
  // enter() and node_of() together, for the calls on one element.
  Result<std::size_t> enter_node(const Element& element, DesktopOp op);
  template <class Ref, class H>
  const Ref* own(const H& handle) const;
  std::optional<std::size_t> find_by_automation_id(std::u16string_view automation_id) const;
  bool contains(std::size_t ancestor, std::size_t node) const;

  mutable std::mutex mutex_;
  std::shared_ptr<std::atomic<std::size_t>> live_;
  std::vector<Node> nodes_;
  std::vector<Window> windows_;
  Clock::duration elapsed_{};
  std::optional<WindowHandle> foreground_;
  Point cursor_;
  std::optional<std::u16string> clipboard_;
  std::vector<std::u16string> clipboard_writes_;
  std::vector<InputEvent> input_;
  std::vector<ValueWrite> value_writes_;
  std::optional<std::size_t> focused_;
  std::vector<ScriptEvent> triggers_;
  std::vector<Pending> pending_;
  std::vector<Injection> injections_;
  Failures always_;
  std::array<std::size_t, DESKTOP_OP_COUNT> calls_{};
  std::array<std::size_t, DESKTOP_OP_COUNT> seen_{};  // never reset: script triggers count these
};

// The environment variable that names the program's scene file.
inline constexpr std::string_view DESKTOP_SCENE_VARIABLE = "TALVEX_DESKTOP_SCENE";

// The program's in-memory desktop: the scene of the file the variable names,
// or an empty desktop (no chat app running) when it is unset or empty.
Result<std::unique_ptr<FakeDesktop>> desktop_from_environment();

}  // namespace talvex::platform
