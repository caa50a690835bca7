// Input: the cursor, the wheel that scrolls lists, Ctrl+V and the clipboard.
#include "platform/fake/desktop.hpp"

#include <algorithm>
#include <vector>

#include "platform/fake/desktop_state.hpp"

namespace talvex::platform {

namespace {

// One wheel notch.
constexpr std::int32_t WHEEL_DELTA = 120;

}  // namespace

// --- input ---

Result<Point> FakeDesktop::cursor_pos() {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::cursor_pos)) return fail(*f);
  return cursor_;
}

Status FakeDesktop::set_cursor_pos(Point point) {
  std::lock_guard lock(mutex_);
  CallArgs args;
  args.point = point;
  if (auto f = enter(DesktopOp::set_cursor_pos, args)) return fail(*f);
  cursor_ = point;
  return {};
}

Status FakeDesktop::send_wheel(std::int32_t delta) {
  std::lock_guard lock(mutex_);
  CallArgs args;
  args.delta = delta;
  if (auto f = enter(DesktopOp::send_wheel, args)) return fail(*f);
  input_.push_back({InputEvent::Kind::wheel, cursor_, delta, foreground_, {}, elapsed()});

  // The wheel goes to the window under the cursor; the deepest scrolled list
  // under the cursor in its current tree moves.
  const Window* target = nullptr;
  if (const Window* fg = foreground_ ? window_by_handle(*foreground_) : nullptr) {
    if (fg->parent == 0 && contains_point(fg->rect, cursor_)) target = fg;
  }
  for (const Window& w : windows_) {
    if (target == nullptr && w.parent == 0 && contains_point(w.rect, cursor_)) target = &w;
  }
  if (target == nullptr) return {};
  std::size_t best = NONE;
  std::size_t best_depth = 0;
  std::vector<std::pair<std::size_t, std::size_t>> stack = {{target->element, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (nodes_[n].scrolls && contains_point(nodes_[n].rect, cursor_) &&
        (best == NONE || depth > best_depth)) {
      best = n;
      best_depth = depth;
    }
    for (auto c = raw_first(n); c; c = raw_next(*c)) stack.emplace_back(*c, depth + 1);
  }
  if (best == NONE) return {};
  Node& list = nodes_[best];
  // Deltas short of a notch add up until they make one, as Windows' own
  // lists count them.
  const std::int64_t total = std::int64_t{list.wheel_rest} + delta;
  const std::int64_t notches = total / WHEEL_DELTA;
  list.wheel_rest = static_cast<std::int32_t>(total - notches * WHEEL_DELTA);
  const std::size_t moved = static_cast<std::size_t>(notches < 0 ? -notches : notches) * list.step;
  const std::size_t last = list.items.size() > list.page ? list.items.size() - list.page : 0;
  const std::size_t before = list.position;
  if (notches > 0) {
    list.position -= std::min(list.position, moved);
  } else if (notches < 0) {
    list.position = std::max(before, std::min(last, list.position + moved));
  }
  // Rows that left the page are gone; coming back, they are new elements.
  for (std::size_t i = before; i < std::min(list.items.size(), before + list.page); ++i) {
    if (i < list.position || i >= list.position + list.page) end_life(list.items[i]);
  }
  return {};
}

Status FakeDesktop::send_ctrl_v() {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::send_ctrl_v)) return fail(*f);
  const std::u16string text = clipboard_.value_or(u"");
  input_.push_back({InputEvent::Kind::ctrl_v, cursor_, 0, foreground_, text, elapsed()});
  // The keys reach the focused element only when its window is in front;
  // the text lands in it or, when it has no Value pattern itself, in the
  // first element below it that has one (the editable part of a composite
  // box).
  if (!focused_ || !valid(*focused_) || !foreground_) return {};
  const std::size_t focused = focused_->node;
  const Node& box = nodes_[focused];
  if (box.window == NONE || windows_[box.window].handle != *foreground_) return {};
  std::optional<std::size_t> target = box.value ? std::optional<std::size_t>(focused)
                                                : find_value_below(focused);
  if (!target) return {};
  Node& field = nodes_[*target];
  if (field.value->settable) {
    field.value->value += text;
    if (write_observer_) write_observer_(field.automation_id, field.value->value);
  }
  return {};
}

Status FakeDesktop::set_clipboard_text(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  CallArgs args;
  args.text = std::u16string(text);
  if (auto f = enter(DesktopOp::set_clipboard_text, args)) return fail(*f);
  clipboard_ = std::u16string(text);
  clipboard_writes_.emplace_back(text);
  if (write_observer_) write_observer_(u"clipboard", text);
  return {};
}

void FakeDesktop::observe_writes(WriteObserver observer) {
  std::lock_guard lock(mutex_);
  write_observer_ = std::move(observer);
}

}  // namespace talvex::platform
