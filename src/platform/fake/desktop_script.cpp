// The scripted changes: events due at a time or set off by calls, later
// tree versions, and values an app applies a while after they were set.
#include "platform/fake/desktop.hpp"

#include <utility>
#include <vector>

#include "platform/fake/desktop_state.hpp"

namespace talvex::platform {

void FakeDesktop::apply_due() {
  const os::Clock::duration now = elapsed();
  refresh_versions();
  while (true) {
    auto next = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->due > now) continue;
      if (next == pending_.end() || it->due < next->due ||
          (it->due == next->due && it->order < next->order)) {
        next = it;
      }
    }
    if (next == pending_.end()) break;
    const ScriptEvent* event = next->event;
    pending_.erase(next);
    apply(*event);
  }
  settle_values();
}

void FakeDesktop::apply(const ScriptEvent& event) {
  if (event.foreground) foreground_ = *event.foreground;
  if (event.cursor) cursor_ = *event.cursor;
  if (event.title) {
    if (Window* w = window_by_handle(event.title->window)) {
      w->title = event.title->title;
      if (w->name_is_title) nodes_[w->element].name = event.title->title;
    }
  }
  if (event.remove) {
    if (auto n = find_by_automation_id(*event.remove); n && nodes_[*n].parent != NONE) {
      Node& node = nodes_[*n];
      std::vector<std::size_t>& siblings =
          node.is_item ? nodes_[node.parent].items : nodes_[node.parent].children;
      siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(node.index));
      if (node.is_item && nodes_[node.parent].position > node.index) --nodes_[node.parent].position;
      const std::size_t parent = node.parent;
      node.removed = true;
      end_life(*n);
      reindex(parent);
      // A window element's children come back with its tree version.
      if (const std::size_t w = nodes_[parent].window; w != NONE && windows_[w].element == parent) {
        windows_[w].version_children[windows_[w].current] = nodes_[parent].children;
      }
    }
  }
  if (event.add) {
    if (auto into = find_by_automation_id(event.add->into)) {
      const std::size_t target = *into;
      const std::size_t window = nodes_[target].window;
      const std::size_t version = nodes_[target].version;
      const bool items = nodes_[target].scrolls;
      std::vector<std::size_t> added;
      for (SceneNode node : event.add->nodes) {
        added.push_back(add_node(std::move(node), window, version, target, 0, items));
      }
      std::vector<std::size_t>& list = items ? nodes_[target].items : nodes_[target].children;
      list.insert(event.add->at_start ? list.begin() : list.end(), added.begin(), added.end());
      // Rows loading above the page leave the page on the rows it showed.
      if (items && event.add->at_start) nodes_[target].position += added.size();
      reindex(target);
    }
  }
}

void FakeDesktop::settle_values() {
  const os::Clock::duration now = elapsed();
  std::erase_if(settling_, [&](std::size_t n) {
    Node& node = nodes_[n];
    if (!node.settling) return true;
    if (node.settling->first > now) return false;
    node.value->value = std::move(node.settling->second);
    node.settling.reset();
    return true;
  });
}

void FakeDesktop::refresh_versions() {
  // Only the versions that came due are looked at: the clock only moves on.
  const os::Clock::duration now = elapsed();
  while (true) {
    ++version_checks_;
    if (next_switch_ == switches_.size() || switches_[next_switch_].at > now) break;
    const VersionSwitch& due = switches_[next_switch_++];
    Window& w = windows_[due.window];
    if (due.version != w.current) {
      w.current = due.version;
      nodes_[w.element].children = w.version_children[due.version];
    }
  }
}

}  // namespace talvex::platform
