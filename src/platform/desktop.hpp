#pragma once
// The desktop layer: everything the chat-app automation needs of Windows
// (UI Automation, Win32 windows and processes, synthesised input and the
// clipboard), as one small interface of our own; time is the clock's
// (os/clock.hpp). Product code calls only this; which desktop stands
// behind it (the in-memory one of platform/fake/, or the Windows one of
// platform/windows/) it never knows.
//
// Shape, kept close to the platform so that the Windows desktop stays a thin
// wrapper:
// - Platform objects (the automation object, walkers, elements, patterns,
//   text ranges, process handles) sit behind opaque handles that own their
//   reference and release it with their last copy (a COM reference or a
//   process handle on Windows).
// - Every call that can fail answers the platform's own description of the
//   failure as text; callers put it in the "{}" of their error texts.
// - Texts cross the layer as UTF-16, as the platform hands them out; callers
//   convert (and so decide how unpaired surrogates and cut buffers read).
// - A walker step can fetch properties of the element it returns in the same
//   call, as a UI Automation cache request does. Cross-process calls are what
//   a walk costs, so a snapshot asks for its properties with each step, or
//   takes a whole subtree with its properties in one call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/result.hpp"

namespace talvex::platform {

// A window handle's value (HWND on Windows); 0 is no window.
using WindowHandle = std::uint64_t;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// Screen pixels, edges as the platform gives them.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

// The standard UI Automation control type ids run from 50000 ("Button") to
// 50040 ("AppBar"). Names are the ids' constant names without their prefix
// and suffix; any other id has no name (empty).
inline constexpr std::int32_t FIRST_CONTROL_TYPE_ID = 50000;
inline constexpr std::int32_t LAST_CONTROL_TYPE_ID = 50040;
std::string_view control_type_name_of(std::int32_t id);
std::optional<std::int32_t> control_type_id_of(std::string_view name);

// Element properties a walker step may fetch along with the element.
enum class Property : unsigned {
  name = 1u << 0,
  automation_id = 1u << 1,
  class_name = 1u << 2,
  control_type = 1u << 3,
  bounding_rect = 1u << 4,
};

class PropertySet {
 public:
  constexpr PropertySet() = default;
  constexpr PropertySet(Property p) : bits_(static_cast<unsigned>(p)) {}
  constexpr PropertySet operator|(PropertySet other) const { return PropertySet(bits_ | other.bits_); }
  constexpr bool has(Property p) const { return (bits_ & static_cast<unsigned>(p)) != 0; }
  constexpr bool covers(PropertySet other) const { return (bits_ & other.bits_) == other.bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool operator==(const PropertySet&) const = default;

 private:
  constexpr explicit PropertySet(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
};

constexpr PropertySet operator|(Property a, Property b) { return PropertySet(a) | b; }

// What a step fetched. A property that was asked for but could not be read
// stays absent, as it does when it was not asked for; `fetched` tells which.
struct CachedProperties {
  PropertySet fetched;
  std::optional<std::u16string> name;
  std::optional<std::u16string> automation_id;
  std::optional<std::u16string> class_name;
  std::optional<std::int32_t> control_type;
  std::optional<Rect> bounding_rect;
};

// What a handle holds: each desktop derives its own reference types.
class PlatformRef {
 public:
  virtual ~PlatformRef() = default;
};

// An opaque, shared reference to one platform object; the tag keeps the kinds
// apart. A default-constructed handle refers to nothing.
template <class Tag>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<const PlatformRef> ref) : ref_(std::move(ref)) {}
  const PlatformRef* ref() const { return ref_.get(); }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  std::shared_ptr<const PlatformRef> ref_;
};

using Automation = Handle<struct AutomationTag>;
using Walker = Handle<struct WalkerTag>;
using ValuePattern = Handle<struct ValuePatternTag>;
using TextPattern = Handle<struct TextPatternTag>;
using TextRange = Handle<struct TextRangeTag>;
using Process = Handle<struct ProcessTag>;  // opened with limited query rights

// A UI Automation element, with whatever the step that produced it fetched.
class Element {
 public:
  Element() = default;
  Element(std::shared_ptr<const PlatformRef> ref, CachedProperties cached)
      : ref_(std::move(ref)), cached_(std::move(cached)) {}
  const PlatformRef* ref() const { return ref_.get(); }
  const CachedProperties& cached() const { return cached_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  std::shared_ptr<const PlatformRef> ref_;
  CachedProperties cached_;
};

// A walker step: the element, none at the end of the list, or the failure.
using Step = Result<std::optional<Element>>;

// One element of a subtree fetched in one call, with the properties asked
// for, and its children in walker order (first child, then next siblings).
// Each element is a live one, for later calls.
struct SubtreeNode {
  Element element;
  std::vector<SubtreeNode> children;
};

class Desktop {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  virtual ~Desktop() = default;

  // --- UI Automation client ---
  // Joins the calling thread to the multithreaded apartment; a thread that is
  // already in it succeeds. The thread is never taken out again.
  virtual Status init_com() = 0;
  virtual Result<Automation> create_automation() = 0;
  virtual Result<Walker> control_view_walker(const Automation& automation) = 0;
  virtual Result<Walker> raw_view_walker(const Automation& automation) = 0;
  virtual Result<Element> root_element(const Automation& automation) = 0;

  // --- Element steps; `fetch` names the properties to bring along ---
  virtual Step first_child(const Walker& walker, const Element& element, PropertySet fetch) = 0;
  virtual Step next_sibling(const Walker& walker, const Element& element, PropertySet fetch) = 0;
  // The same element with the named properties fetched in one call.
  virtual Result<Element> fetch_properties(const Element& element, PropertySet fetch) = 0;
  // The element and everything below it as the walker's view (control or
  // raw) shows it, each with the named properties, in one call: the
  // children are those first_child and next_sibling would give. No limit is
  // applied: what to keep is the caller's.
  virtual Result<SubtreeNode> subtree(const Walker& walker, const Element& element,
                                      PropertySet fetch) = 0;

  // --- Current properties, one call each ---
  virtual Result<std::u16string> name(const Element& element) = 0;
  virtual Result<std::u16string> automation_id(const Element& element) = 0;
  virtual Result<std::u16string> class_name(const Element& element) = 0;
  virtual Result<std::int32_t> control_type(const Element& element) = 0;
  virtual Result<Rect> bounding_rect(const Element& element) = 0;
  virtual Result<std::uint32_t> process_id(const Element& element) = 0;
  // 0 for an element that has no window of its own.
  virtual Result<WindowHandle> native_window_handle(const Element& element) = 0;
  virtual Status set_focus(const Element& element) = 0;

  // --- Value pattern (fails when the element does not support it) ---
  virtual Result<ValuePattern> value_pattern(const Element& element) = 0;
  virtual Status set_value(const ValuePattern& pattern, std::u16string_view value) = 0;
  virtual Result<std::u16string> current_value(const ValuePattern& pattern) = 0;

  // --- Text pattern ---
  virtual Result<TextPattern> text_pattern(const Element& element) = 0;
  virtual Result<std::vector<TextRange>> selection(const TextPattern& pattern) = 0;
  virtual Result<TextRange> range_from_child(const TextPattern& pattern, const Element& child) = 0;
  // The range's whole text.
  virtual Result<std::u16string> range_text(const TextRange& range) = 0;

  // --- Windows and processes ---
  virtual std::optional<WindowHandle> foreground_window() = 0;
  virtual Result<std::uint32_t> window_process_id(WindowHandle window) = 0;
  virtual Result<Process> open_process(std::uint32_t pid) = 0;
  // The image's full path; fails when it does not fit in `capacity` units
  // (the terminating zero included).
  virtual Result<std::u16string> process_image_path(const Process& process,
                                                    std::size_t capacity) = 0;
  // The title, cut to `capacity` - 1 units.
  virtual Result<std::u16string> window_text(WindowHandle window, std::size_t capacity) = 0;
  virtual Result<Rect> window_rect(WindowHandle window) = 0;
  virtual Status set_foreground_window(WindowHandle window) = 0;
  virtual Status bring_window_to_top(WindowHandle window) = 0;
  // The top-level window a window belongs to; none for an unknown handle.
  virtual std::optional<WindowHandle> root_ancestor(WindowHandle window) = 0;
  virtual std::optional<WindowHandle> window_from_point(Point point) = 0;

  // --- Synthesised input ---
  virtual Result<Point> cursor_pos() = 0;
  virtual Status set_cursor_pos(Point point) = 0;
  // One wheel input at the cursor: +120 is one notch up, -120 one down.
  // Fails unless the input was sent.
  virtual Status send_wheel(std::int32_t delta) = 0;
  // Ctrl down, V down, V up, Ctrl up, with no pause; fails unless all four
  // were sent.
  virtual Status send_ctrl_v() = 0;

  // --- Clipboard ---
  virtual Status set_clipboard_text(std::u16string_view text) = 0;
};

// The process's desktop, the one the chat channels reach: the `Channel`
// operations take no arguments and keep no state, so this one slot is how
// they find the platform. Code that is handed a desktop uses that one
// instead. Until something is installed, it is this platform's default
// desktop (here: the in-memory desktop of the scene file named by
// TALVEX_DESKTOP_SCENE, or an empty desktop).
Desktop& process_desktop();
// This platform's default desktop, created on first use.
Desktop& default_desktop();

// Puts `desktop` in the slot for its lifetime (tests, or the shell) and puts
// back what was there before. Not nested across threads.
class ScopedProcessDesktop {
 public:
  explicit ScopedProcessDesktop(Desktop& desktop);
  ~ScopedProcessDesktop();
  ScopedProcessDesktop(const ScopedProcessDesktop&) = delete;
  ScopedProcessDesktop& operator=(const ScopedProcessDesktop&) = delete;

 private:
  Desktop* previous_;
};

}  // namespace talvex::platform
