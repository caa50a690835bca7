#pragma once
// The in-memory desktop: a whole platform of its own behind the `Desktop`
// interface, with a second face for tests. It holds windows (handle, process
// id, image path, title, class, rectangle and accessibility tree), the
// foreground window, the cursor, the clipboard and a record of synthesised
// input. Scripted changes (later tree versions, nodes added or removed
// inside a long-lived element, foreground switches, cursor moves, title
// changes) happen at times of its clock or after chosen calls. Every
// operation is counted and can be made to fail. The program uses it on
// Linux, loaded from a scene file (see scene.hpp and docs/desktop-scenes.md).
//
// Trees: the control view skips nodes marked as outside it (their children
// show in their place), as UI Automation's control view does. Elements that
// left the tree (an earlier tree version, a removed node, a list item that
// scrolled out) are gone: every call on them fails, as calls on a vanished
// element do, and an item that scrolls back in is a new element.
//
// A subtree is one call that walks as the walker's steps do: a node whose
// first_child fails in the scene (on it or on every element) has no children
// there, one whose next_sibling fails ends its list, and it fails where
// fetch_properties would fail on its element (both are one cache build on
// that element). Failures injected for chosen step calls, and script events
// set off by steps, belong to the steps alone.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/result.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/fake/clock.hpp"
#include "platform/fake/scene.hpp"

namespace talvex::platform {

struct InputEvent {
  enum class Kind { wheel, ctrl_v };
  Kind kind = Kind::wheel;
  Point cursor;
  std::int32_t delta = 0;                  // wheel
  std::optional<WindowHandle> foreground;  // the window the input went to
  std::u16string pasted;                   // ctrl_v: the clipboard text at the time
  os::Clock::duration at{};                    // since the desktop started
};

struct ValueWrite {
  std::u16string automation_id;
  std::u16string value;
};

class FakeDesktop final : public Desktop {
 public:
  static constexpr std::size_t ALWAYS = platform::ALWAYS;

  // On a clock of its own (a `FakeClock`, reachable through `fake_clock()`).
  explicit FakeDesktop(Scene scene = {});
  // On a clock shared with the code under test; it must outlive the desktop.
  // The desktop's time 0 is the clock's now at construction.
  FakeDesktop(Scene scene, os::Clock& clock);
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
  Result<SubtreeNode> subtree(const Walker& walker, const Element& element,
                              PropertySet fetch) override;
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

  // --- Control surface for tests ---
  // Called with the scene of every desktop made from now on, before it is
  // built; none stops it. For a test program that checks something on every
  // scene its tests use. The observer must be safe to call from any thread.
  using SceneObserver = void (*)(const Scene& scene);
  static void observe_scenes(SceneObserver observer);

  // Hears each text a message box holds after a write into it (SetValue as
  // applied, Ctrl+V) with the box's automation id, and each clipboard write
  // as u"clipboard". Called under the desktop's lock: it must not call the
  // desktop. The program prints them: here nobody sees the chat app.
  using WriteObserver = std::function<void(std::u16string_view where, std::u16string_view text)>;
  void observe_writes(WriteObserver observer);

  // The clock the desktop runs on.
  os::Clock& clock() { return clock_; }
  // The desktop's own clock; only for a desktop built without one.
  FakeClock& fake_clock();

  // Of the calls of `op` (counted from now) that `when` picks, calls
  // skip + 1 to skip + times fail with `description`. Operations that answer
  // an optional answer none instead. Only the operation's own calls count:
  // properties a step fetches stay readable (a property unreadable
  // everywhere is the scene's `failures`).
  void inject_failure(DesktopOp op, std::string description, std::size_t skip = 0,
                      std::size_t times = ALWAYS, CallArgs when = {});
  std::size_t calls(DesktopOp op) const;
  std::size_t total_calls() const;
  void reset_calls();
  // Platform references handed out and not yet released.
  std::size_t live_handles() const;
  // How often a call has looked at a window's next tree version: once per
  // call and once per version that came due, however many windows the scene
  // has.
  std::size_t version_checks() const;

  // Time since the desktop started, on its clock.
  os::Clock::duration elapsed() const;
  // These apply what has come due first, as every operation does.
  std::optional<WindowHandle> foreground();
  void set_foreground(std::optional<WindowHandle> window);
  Point cursor();
  std::optional<std::u16string> clipboard() const;
  std::vector<std::u16string> clipboard_writes() const;
  std::vector<InputEvent> input() const;
  std::vector<ValueWrite> value_writes() const;
  // Of the first node, in the current trees, with this automation id.
  std::optional<std::u16string> value_of(std::u16string_view automation_id);
  std::optional<std::size_t> scroll_position(std::u16string_view automation_id);
  // The automation id of the element that last got the focus.
  std::optional<std::u16string> focused_automation_id() const;

 private:
  struct Node;
  struct Window;
  struct Trigger {
    ScriptEvent event;
    std::size_t seen = 0;
  };
  struct Injection {
    FailureRun run;
    std::size_t seen = 0;
  };
  struct Pending {
    os::Clock::duration due;
    std::size_t order;
    const ScriptEvent* event;
  };
  // A window's later tree and when it comes due.
  struct VersionSwitch {
    os::Clock::duration at;
    std::size_t window;
    std::size_t version;
  };
  // An element as a handle names it: its node, in one of its lives.
  struct NodeId {
    std::size_t node = 0;
    std::uint64_t life = 0;
  };

  void build(Scene scene);
  // Counts the call, applies what has come due, sets off the triggers the
  // call fires and answers an injected failure, if any. Callers hold the
  // lock.
  std::optional<std::string> enter(DesktopOp op, const CallArgs& args = {});
  void apply_due();
  void apply(const ScriptEvent& event);
  void refresh_versions();
  void settle_values();

  std::size_t add_node(SceneNode&& scene, std::size_t window, std::size_t version,
                       std::size_t parent, std::size_t index, bool is_item);
  void reindex(std::size_t parent);
  void end_life(std::size_t node);
  bool valid(std::size_t node) const;
  bool valid(NodeId id) const;
  std::optional<std::size_t> raw_first(std::size_t node) const;
  std::optional<std::size_t> raw_next(std::size_t node) const;
  std::optional<std::size_t> view_first(std::size_t node, bool raw) const;
  std::optional<std::size_t> view_next(std::size_t node, bool raw) const;
  bool visible_in(std::size_t node, bool raw) const;
  CachedProperties properties_of(std::size_t node, PropertySet fetch) const;
  // Whether the scene makes `op` fail on the node (on it or on every element).
  bool scene_fails(std::size_t node, DesktopOp op) const;
  SubtreeNode subtree_of(std::size_t node, bool raw, PropertySet fetch) const;
  Element element_for(std::size_t node, PropertySet fetch) const;
  Window* window_by_handle(WindowHandle handle);
  const Window* window_by_handle(WindowHandle handle) const;
  const Window* window_by_pid(std::uint32_t pid) const;
  std::optional<std::string> node_failure(std::size_t node, DesktopOp op) const;
  // The live node a handle names, or the platform's failure.
  template <class Ref, class H>
  Result<std::size_t> live_node(const H& handle) const;
  // The arguments of a call on the element a handle names (none when the
  // handle names no live element of this desktop).
  template <class Ref, class H>
  CallArgs element_args(const H& handle) const;
  // enter() and the element's own checks together, for the calls on one
  // element.
  Result<std::size_t> enter_node(const Element& element, DesktopOp op);
  template <class Ref, class H>
  const Ref* own(const H& handle) const;
  std::optional<std::size_t> find_by_automation_id(std::u16string_view automation_id) const;
  std::optional<std::size_t> find_value_below(std::size_t node) const;
  bool contains(std::size_t ancestor, std::size_t node) const;

  // Tells this desktop's handles from those of any other, also of one that
  // lived at the same address before.
  const std::uint64_t id_;
  std::unique_ptr<FakeClock> own_clock_;
  os::Clock& clock_;
  const os::Clock::time_point start_;

  mutable std::mutex mutex_;
  std::shared_ptr<std::atomic<std::size_t>> live_;
  std::vector<Node> nodes_;
  std::vector<Window> windows_;
  // The first window of each handle and of each process id.
  std::unordered_map<WindowHandle, std::size_t> window_of_handle_;
  std::unordered_map<std::uint32_t, std::size_t> window_of_pid_;
  // Every window's later trees in the order they come due; those before
  // `next_switch_` have been applied.
  std::vector<VersionSwitch> switches_;
  std::size_t next_switch_ = 0;
  std::size_t version_checks_ = 0;
  std::uint64_t next_life_ = 1;
  std::optional<WindowHandle> foreground_;
  Point cursor_;
  std::optional<std::u16string> clipboard_;
  std::vector<std::u16string> clipboard_writes_;
  std::vector<InputEvent> input_;
  std::vector<ValueWrite> value_writes_;
  WriteObserver write_observer_;
  std::optional<NodeId> focused_;
  std::vector<ScriptEvent> timed_;
  std::vector<Trigger> triggers_;
  std::vector<Pending> pending_;
  std::size_t next_pending_ = 0;
  std::vector<std::size_t> settling_;  // nodes with a value still to apply
  std::vector<Injection> injections_;
  Failures always_;
  std::array<std::size_t, DESKTOP_OP_COUNT> calls_{};
};

}  // namespace talvex::platform
