#pragma once
// What the in-memory desktop's files share: its node and window tables, the
// references its handles hold, and the platform's wording for the failures
// it makes up. Only the desktop's own sources include this.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fake/desktop.hpp"

namespace talvex::platform {

inline constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The platform's own wording for the failures the in-memory desktop makes up.
inline constexpr std::string_view INVALID_HANDLE = "The handle is invalid.";
inline constexpr std::string_view NOT_AVAILABLE = "The element is not available.";
inline constexpr std::string_view INVALID_WINDOW = "Invalid window handle.";
inline constexpr std::string_view INVALID_PARAMETER = "The parameter is incorrect.";
inline constexpr std::string_view NOT_SUPPORTED = "The requested pattern is not supported.";
inline constexpr std::string_view READ_ONLY = "The element is read-only.";
inline constexpr std::string_view INSUFFICIENT_BUFFER =
    "The data area passed to a system call is too small.";

// Every reference knows its desktop by id, so that a handle from another one
// (also from one that lived at the same address) is refused, and counts
// itself so that tests see what was never released.
struct FakeRef : PlatformRef {
  FakeRef(std::uint64_t desktop_, std::shared_ptr<std::atomic<std::size_t>> live_)
      : desktop(desktop_), live(std::move(live_)) {
    live->fetch_add(1, std::memory_order_relaxed);
  }
  ~FakeRef() override { live->fetch_sub(1, std::memory_order_relaxed); }
  std::uint64_t desktop;
  std::shared_ptr<std::atomic<std::size_t>> live;
};

struct AutomationRef : FakeRef {
  using FakeRef::FakeRef;
};
struct WalkerRef : FakeRef {
  WalkerRef(std::uint64_t d, std::shared_ptr<std::atomic<std::size_t>> l, bool raw_)
      : FakeRef(d, std::move(l)), raw(raw_) {}
  bool raw;
};
// Elements and the patterns obtained from them: a node in one of its lives.
struct NodeRef : FakeRef {
  NodeRef(std::uint64_t d, std::shared_ptr<std::atomic<std::size_t>> l, std::size_t node_,
          std::uint64_t life_)
      : FakeRef(d, std::move(l)), node(node_), life(life_) {}
  std::size_t node;
  std::uint64_t life;
};
struct RangeRef : NodeRef {
  RangeRef(std::uint64_t d, std::shared_ptr<std::atomic<std::size_t>> l, std::size_t node_,
           std::uint64_t life_, std::size_t selected_)
      : NodeRef(d, std::move(l), node_, life_), selected(selected_) {}
  std::size_t selected;  // index into the node's selection, NONE for a child's range
};
struct ProcessRef : FakeRef {
  ProcessRef(std::uint64_t d, std::shared_ptr<std::atomic<std::size_t>> l, std::uint32_t pid_)
      : FakeRef(d, std::move(l)), pid(pid_) {}
  std::uint32_t pid;
};

inline bool contains_point(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

struct FakeDesktop::Node {
  std::int32_t control_type = 0;
  std::u16string name;
  std::u16string automation_id;
  std::u16string class_name;
  Rect rect;
  bool control_view = true;
  WindowHandle native_window = 0;
  std::optional<SceneValue> value;
  // A SetValue the app applies later: the text, from `due` on.
  std::optional<std::pair<os::Clock::duration, std::u16string>> settling;
  std::optional<std::vector<std::u16string>> selection;
  std::u16string range_text;
  Failures failures;

  std::size_t window = NONE;   // NONE for the desktop root
  std::size_t version = NONE;  // NONE: in every version (the root, window elements)
  std::size_t parent = NONE;
  std::size_t index = 0;  // among the parent's children, or its scroll items
  bool is_item = false;
  bool removed = false;
  // Handles name a node in one life; an item that scrolls out starts a new
  // one, so that it comes back as a new element.
  std::uint64_t life = 0;
  std::vector<std::size_t> children;
  std::vector<std::size_t> items;
  bool scrolls = false;
  std::size_t page = 0;
  std::size_t position = 0;
  std::size_t step = 0;
  std::int32_t wheel_rest = 0;  // wheel delta short of a notch, kept for the next input
};

struct FakeDesktop::Window {
  WindowHandle handle = 0;
  std::uint32_t pid = 0;
  std::u16string image_path;
  std::u16string title;
  bool name_is_title = true;  // the element's Name follows the title
  Rect rect;
  WindowHandle parent = 0;
  Failures failures;
  std::size_t element = NONE;
  std::vector<os::Clock::duration> version_at;               // ascending; [0] is 0
  std::vector<std::vector<std::size_t>> version_children;
  std::size_t current = 0;
};

template <class Ref, class H>
const Ref* FakeDesktop::own(const H& handle) const {
  const auto* ref = dynamic_cast<const Ref*>(handle.ref());
  return ref != nullptr && ref->desktop == id_ ? ref : nullptr;
}

template <class Ref, class H>
Result<std::size_t> FakeDesktop::live_node(const H& handle) const {
  const Ref* ref = own<Ref>(handle);
  // Indices are checked too: a handle is never trusted to fit the table.
  if (ref == nullptr || ref->node >= nodes_.size()) return fail(std::string(INVALID_HANDLE));
  if (!valid(NodeId{ref->node, ref->life})) return fail(std::string(NOT_AVAILABLE));
  return ref->node;
}

template <class Ref, class H>
CallArgs FakeDesktop::element_args(const H& handle) const {
  CallArgs args;
  Result<std::size_t> n = live_node<Ref>(handle);
  if (n) {
    args.automation_id = nodes_[*n].automation_id;
    if (nodes_[*n].window != NONE) {
      args.window = windows_[nodes_[*n].window].handle;
      args.pid = windows_[nodes_[*n].window].pid;
    }
  }
  return args;
}

}  // namespace talvex::platform
