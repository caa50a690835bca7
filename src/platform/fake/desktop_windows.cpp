// Windows and processes: the windows' own calls, by handle and process id.
#include "platform/fake/desktop.hpp"

#include "platform/fake/desktop_state.hpp"

namespace talvex::platform {

namespace {

CallArgs window_args(WindowHandle window) {
  CallArgs a;
  a.window = window;
  return a;
}

}  // namespace

FakeDesktop::Window* FakeDesktop::window_by_handle(WindowHandle handle) {
  if (handle == 0) return nullptr;
  auto found = window_of_handle_.find(handle);
  return found != window_of_handle_.end() ? &windows_[found->second] : nullptr;
}

const FakeDesktop::Window* FakeDesktop::window_by_handle(WindowHandle handle) const {
  if (handle == 0) return nullptr;
  auto found = window_of_handle_.find(handle);
  return found != window_of_handle_.end() ? &windows_[found->second] : nullptr;
}

const FakeDesktop::Window* FakeDesktop::window_by_pid(std::uint32_t pid) const {
  auto found = window_of_pid_.find(pid);
  return found != window_of_pid_.end() ? &windows_[found->second] : nullptr;
}

// --- windows and processes ---

std::optional<WindowHandle> FakeDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  if (enter(DesktopOp::foreground_window)) return std::nullopt;
  if (!foreground_ || window_by_handle(*foreground_) == nullptr) return std::nullopt;
  return foreground_;
}

Result<std::uint32_t> FakeDesktop::window_process_id(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::window_process_id, window_args(window))) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::window_process_id); found != w->failures.end()) {
    return fail(found->second);
  }
  return w->pid;
}

Result<Process> FakeDesktop::open_process(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  CallArgs args;
  args.pid = pid;
  if (auto f = enter(DesktopOp::open_process, args)) return fail(*f);
  const Window* w = window_by_pid(pid);
  if (w == nullptr || pid == 0) return fail(std::string(INVALID_PARAMETER));
  if (auto found = w->failures.find(DesktopOp::open_process); found != w->failures.end()) {
    return fail(found->second);
  }
  return Process(std::make_shared<ProcessRef>(id_, live_, pid));
}

Result<std::u16string> FakeDesktop::process_image_path(const Process& process,
                                                       std::size_t capacity) {
  std::lock_guard lock(mutex_);
  const ProcessRef* ref = own<ProcessRef>(process);
  CallArgs args;
  if (ref != nullptr) args.pid = ref->pid;
  if (auto f = enter(DesktopOp::process_image_path, args)) return fail(*f);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  const Window* w = window_by_pid(ref->pid);
  if (w == nullptr) return fail(std::string(INVALID_HANDLE));
  if (auto found = w->failures.find(DesktopOp::process_image_path); found != w->failures.end()) {
    return fail(found->second);
  }
  if (w->image_path.size() + 1 > capacity) return fail(std::string(INSUFFICIENT_BUFFER));
  return w->image_path;
}

Result<std::u16string> FakeDesktop::window_text(WindowHandle window, std::size_t capacity) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::window_text, window_args(window))) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::window_text); found != w->failures.end()) {
    return fail(found->second);
  }
  if (capacity == 0) return fail(std::string(INSUFFICIENT_BUFFER));
  return w->title.substr(0, capacity - 1);
}

Result<Rect> FakeDesktop::window_rect(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::window_rect, window_args(window))) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::window_rect); found != w->failures.end()) {
    return fail(found->second);
  }
  return w->rect;
}

Status FakeDesktop::set_foreground_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::set_foreground_window, window_args(window))) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::set_foreground_window); found != w->failures.end()) {
    return fail(found->second);
  }
  foreground_ = window;
  return {};
}

Status FakeDesktop::bring_window_to_top(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::bring_window_to_top, window_args(window))) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::bring_window_to_top); found != w->failures.end()) {
    return fail(found->second);
  }
  return {};
}

std::optional<WindowHandle> FakeDesktop::root_ancestor(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (enter(DesktopOp::root_ancestor, window_args(window))) return std::nullopt;
  const Window* w = window_by_handle(window);
  if (w == nullptr) return std::nullopt;
  // Bounded, so that a scene with a parent cycle cannot hang a test.
  for (std::size_t hops = 0; w->parent != 0 && hops < windows_.size(); ++hops) {
    const Window* up = window_by_handle(w->parent);
    if (up == nullptr) break;
    w = up;
  }
  return w->handle;
}

std::optional<WindowHandle> FakeDesktop::window_from_point(Point point) {
  std::lock_guard lock(mutex_);
  CallArgs args;
  args.point = point;
  if (enter(DesktopOp::window_from_point, args)) return std::nullopt;
  // The foreground window lies on top; the rest in scene order.
  if (const Window* fg = foreground_ ? window_by_handle(*foreground_) : nullptr) {
    if (fg->parent == 0 && contains_point(fg->rect, point)) return fg->handle;
  }
  for (const Window& w : windows_) {
    if (w.parent == 0 && contains_point(w.rect, point)) return w.handle;
  }
  return std::nullopt;
}

}  // namespace talvex::platform
