#include "platform/fake/desktop.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace talvex::platform {

namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The platform's own wording for the failures the in-memory desktop makes up.
constexpr std::string_view INVALID_HANDLE = "The handle is invalid.";
constexpr std::string_view NOT_AVAILABLE = "The element is not available.";
constexpr std::string_view INVALID_WINDOW = "Invalid window handle.";
constexpr std::string_view INVALID_PARAMETER = "The parameter is incorrect.";
constexpr std::string_view NOT_SUPPORTED = "The requested pattern is not supported.";
constexpr std::string_view READ_ONLY = "The element is read-only.";
constexpr std::string_view INSUFFICIENT_BUFFER =
    "The data area passed to a system call is too small.";

// One wheel notch.
constexpr std::int32_t WHEEL_DELTA = 120;

std::atomic<std::uint64_t> next_desktop_id{1};

std::atomic<FakeDesktop::SceneObserver> scene_observer{nullptr};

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

std::optional<DesktopOp> property_op(Property p) {
  switch (p) {
    case Property::name:
      return DesktopOp::name;
    case Property::automation_id:
      return DesktopOp::automation_id;
    case Property::class_name:
      return DesktopOp::class_name;
    case Property::control_type:
      return DesktopOp::control_type;
    case Property::bounding_rect:
      return DesktopOp::bounding_rect;
  }
  return std::nullopt;
}

bool contains_point(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

std::u16string replace_all(std::u16string_view pattern, std::u16string_view hole,
                           std::u16string_view with) {
  std::u16string out;
  std::size_t at = 0;
  while (true) {
    std::size_t found = pattern.find(hole, at);
    if (found == std::u16string_view::npos) break;
    out.append(pattern.substr(at, found - at));
    out.append(with);
    at = found + hole.size();
  }
  out.append(pattern.substr(at));
  return out;
}

CallArgs window_args(WindowHandle window) {
  CallArgs a;
  a.window = window;
  return a;
}

}  // namespace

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
  std::optional<std::pair<Clock::duration, std::u16string>> settling;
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
  std::vector<Clock::duration> version_at;               // ascending; [0] is 0
  std::vector<std::vector<std::size_t>> version_children;
  std::size_t current = 0;
};

FakeDesktop::FakeDesktop(Scene scene)
    : id_(next_desktop_id.fetch_add(1)),
      own_clock_(std::make_unique<FakeClock>()),
      clock_(*own_clock_),
      start_(clock_.now()),
      live_(std::make_shared<std::atomic<std::size_t>>(0)) {
  build(std::move(scene));
}

FakeDesktop::FakeDesktop(Scene scene, Clock& clock)
    : id_(next_desktop_id.fetch_add(1)),
      clock_(clock),
      start_(clock_.now()),
      live_(std::make_shared<std::atomic<std::size_t>>(0)) {
  build(std::move(scene));
}

FakeDesktop::~FakeDesktop() = default;

void FakeDesktop::observe_scenes(SceneObserver observer) { scene_observer.store(observer); }

FakeClock& FakeDesktop::fake_clock() {
  // A desktop on a shared clock is moved through that clock.
  if (!own_clock_) throw std::logic_error("this desktop runs on a clock it was given");
  return *own_clock_;
}

void FakeDesktop::build(Scene scene) {
  if (SceneObserver observer = scene_observer.load()) observer(scene);
  foreground_ = scene.foreground;
  cursor_ = scene.cursor;
  clipboard_ = std::move(scene.clipboard);
  always_ = std::move(scene.failures);

  Node root;
  root.control_type = control_type_id_of("Pane").value_or(0);
  root.name = u"Desktop 1";
  root.class_name = u"#32769";
  nodes_.push_back(std::move(root));

  for (SceneWindow& sw : scene.windows) {
    const std::size_t w = windows_.size();
    Window win;
    win.handle = sw.handle;
    win.pid = sw.pid;
    win.image_path = std::move(sw.image_path);
    win.title = sw.title;
    win.name_is_title = !sw.element_name.has_value();
    win.rect = sw.rect;
    win.parent = sw.parent;
    win.failures = sw.failures;

    Node element;
    element.control_type = control_type_id_of("Window").value_or(0);
    element.name = sw.element_name.value_or(sw.title);
    element.class_name = std::move(sw.class_name);
    element.rect = sw.rect;
    element.native_window = sw.handle;
    element.failures = std::move(sw.failures);
    element.window = w;
    if (sw.parent == 0) {
      element.parent = 0;
      element.index = nodes_[0].children.size();
    }
    win.element = nodes_.size();
    nodes_.push_back(std::move(element));
    if (sw.parent == 0) nodes_[0].children.push_back(win.element);
    window_of_handle_.emplace(win.handle, w);
    window_of_pid_.emplace(win.pid, w);
    windows_.push_back(std::move(win));

    std::stable_sort(sw.versions.begin(), sw.versions.end(),
                     [](const TreeVersion& a, const TreeVersion& b) { return a.at < b.at; });
    std::vector<std::pair<Clock::duration, std::vector<SceneNode>>> trees;
    trees.emplace_back(Clock::duration::zero(), std::move(sw.children));
    for (TreeVersion& v : sw.versions) trees.emplace_back(v.at, std::move(v.children));
    for (std::size_t version = 0; version < trees.size(); ++version) {
      std::vector<std::size_t> kids;
      for (SceneNode& child : trees[version].second) {
        kids.push_back(add_node(std::move(child), w, version, windows_[w].element, kids.size(), false));
      }
      windows_[w].version_at.push_back(trees[version].first);
      windows_[w].version_children.push_back(std::move(kids));
      if (version > 0) switches_.push_back({trees[version].first, w, version});
    }
    nodes_[windows_[w].element].children = windows_[w].version_children.front();
  }
  // A window's versions are in time order already; equal times keep it, so
  // the last version due is the one applied last.
  std::stable_sort(switches_.begin(), switches_.end(),
                   [](const VersionSwitch& a, const VersionSwitch& b) { return a.at < b.at; });

  // Events are kept where they are from here on: pending changes point at them.
  for (ScriptEvent& event : scene.script) {
    if (event.at) {
      timed_.push_back(std::move(event));
    } else if (event.after) {
      triggers_.push_back({std::move(event), 0});
    }
  }
  for (const ScriptEvent& event : timed_) pending_.push_back({*event.at, next_pending_++, &event});
  for (FailureRun& run : scene.failure_runs) injections_.push_back({std::move(run), 0});
  apply_due();
}

std::size_t FakeDesktop::add_node(SceneNode&& scene, std::size_t window, std::size_t version,
                                  std::size_t parent, std::size_t index, bool is_item) {
  Node node;
  node.control_type = scene.control_type;
  node.name = std::move(scene.name);
  node.automation_id = std::move(scene.automation_id);
  node.class_name = std::move(scene.class_name);
  node.rect = scene.rect;
  node.control_view = scene.control_view;
  node.native_window = scene.native_window;
  node.value = std::move(scene.value);
  node.selection = std::move(scene.selection);
  node.range_text = std::move(scene.range_text);
  node.failures = std::move(scene.failures);
  node.window = window;
  node.version = version;
  node.parent = parent;
  node.index = index;
  node.is_item = is_item;
  node.life = next_life_++;
  if (scene.scroll) {
    node.scrolls = true;
    node.page = scene.scroll->page;
    node.position = scene.scroll->position;
    node.step = scene.scroll->step;
  }
  const std::size_t id = nodes_.size();
  nodes_.push_back(std::move(node));
  // Indices only from here on: adding children moves the table.
  for (SceneNode& child : scene.children) {
    std::size_t c = add_node(std::move(child), window, version, id, nodes_[id].children.size(), false);
    nodes_[id].children.push_back(c);
  }
  if (scene.scroll) {
    for (SceneNode& item : scene.scroll->items) {
      std::size_t c = add_node(std::move(item), window, version, id, nodes_[id].items.size(), true);
      nodes_[id].items.push_back(c);
    }
  }
  return id;
}

void FakeDesktop::reindex(std::size_t parent) {
  Node& p = nodes_[parent];
  for (std::size_t i = 0; i < p.children.size(); ++i) nodes_[p.children[i]].index = i;
  for (std::size_t i = 0; i < p.items.size(); ++i) nodes_[p.items[i]].index = i;
}

// The node and everything below it become new elements.
void FakeDesktop::end_life(std::size_t n) {
  std::vector<std::size_t> stack = {n};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    nodes_[at].life = next_life_++;
    for (std::size_t c : nodes_[at].children) stack.push_back(c);
    for (std::size_t c : nodes_[at].items) stack.push_back(c);
  }
}

// --- bookkeeping ---

Clock::duration FakeDesktop::elapsed() const { return clock_.now() - start_; }

std::optional<std::string> FakeDesktop::enter(DesktopOp op, const CallArgs& args) {
  apply_due();
  ++calls_[static_cast<std::size_t>(op)];
  const Clock::duration now = elapsed();
  for (Trigger& t : triggers_) {
    if (*t.event.after != op || !t.event.when.picks(args)) continue;
    if (++t.seen == t.event.nth) pending_.push_back({now + t.event.delay, next_pending_++, &t.event});
  }
  std::optional<std::string> failure;
  for (Injection& inj : injections_) {
    if (inj.run.op != op || !inj.run.when.picks(args)) continue;
    ++inj.seen;
    if (!failure && inj.seen > inj.run.skip && inj.seen - inj.run.skip <= inj.run.times) {
      failure = inj.run.description;
    }
  }
  if (!failure) {
    auto found = always_.find(op);
    if (found != always_.end()) failure = found->second;
  }
  return failure;
}

void FakeDesktop::apply_due() {
  const Clock::duration now = elapsed();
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
  const Clock::duration now = elapsed();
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
  const Clock::duration now = elapsed();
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

template <class Ref, class H>
const Ref* FakeDesktop::own(const H& handle) const {
  const auto* ref = dynamic_cast<const Ref*>(handle.ref());
  return ref != nullptr && ref->desktop == id_ ? ref : nullptr;
}

bool FakeDesktop::valid(std::size_t n) const {
  if (n >= nodes_.size()) return false;
  if (n == 0) return true;
  const Node& node = nodes_[n];
  if (node.window >= windows_.size()) return false;
  const Window& w = windows_[node.window];
  if (node.version != NONE && node.version != w.current) return false;
  for (std::size_t a = n; a != w.element && nodes_[a].parent != NONE; a = nodes_[a].parent) {
    if (nodes_[a].removed) return false;
    if (!nodes_[a].is_item) continue;
    const Node& list = nodes_[nodes_[a].parent];
    if (nodes_[a].index < list.position || nodes_[a].index >= list.position + list.page) return false;
  }
  return true;
}

bool FakeDesktop::valid(NodeId id) const {
  return id.node < nodes_.size() && nodes_[id.node].life == id.life && valid(id.node);
}

std::optional<std::string> FakeDesktop::node_failure(std::size_t node, DesktopOp op) const {
  auto found = nodes_[node].failures.find(op);
  if (found == nodes_[node].failures.end()) return std::nullopt;
  return found->second;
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

Result<std::size_t> FakeDesktop::enter_node(const Element& element, DesktopOp op) {
  if (auto f = enter(op, element_args<NodeRef>(element))) return fail(*f);
  Result<std::size_t> n = live_node<NodeRef>(element);
  if (!n) return n;
  if (auto f = node_failure(*n, op)) return fail(*f);
  return n;
}

std::optional<std::size_t> FakeDesktop::raw_first(std::size_t n) const {
  const Node& node = nodes_[n];
  if (!node.children.empty()) return node.children.front();
  if (node.scrolls && node.page > 0 && node.position < node.items.size()) {
    return node.items[node.position];
  }
  return std::nullopt;
}

std::optional<std::size_t> FakeDesktop::raw_next(std::size_t n) const {
  const Node& node = nodes_[n];
  if (node.parent == NONE) return std::nullopt;
  const Node& parent = nodes_[node.parent];
  if (!node.is_item) {
    if (node.index + 1 < parent.children.size()) return parent.children[node.index + 1];
    if (parent.scrolls && parent.page > 0 && parent.position < parent.items.size()) {
      return parent.items[parent.position];
    }
    return std::nullopt;
  }
  const std::size_t end = std::min(parent.items.size(), parent.position + parent.page);
  if (node.index + 1 < end) return parent.items[node.index + 1];
  return std::nullopt;
}

bool FakeDesktop::visible_in(std::size_t n, bool raw) const { return raw || nodes_[n].control_view; }

// A node outside the view is skipped and its children take its place.
std::optional<std::size_t> FakeDesktop::view_first(std::size_t n, bool raw) const {
  for (auto c = raw_first(n); c; c = raw_next(*c)) {
    if (visible_in(*c, raw)) return c;
    if (auto d = view_first(*c, raw)) return d;
  }
  return std::nullopt;
}

std::optional<std::size_t> FakeDesktop::view_next(std::size_t n, bool raw) const {
  std::size_t at = n;
  while (true) {
    for (auto s = raw_next(at); s; s = raw_next(*s)) {
      if (visible_in(*s, raw)) return s;
      if (auto d = view_first(*s, raw)) return d;
    }
    const std::size_t parent = nodes_[at].parent;
    if (parent == NONE || visible_in(parent, raw)) return std::nullopt;
    at = parent;
  }
}

CachedProperties FakeDesktop::properties_of(std::size_t n, PropertySet fetch) const {
  const Node& node = nodes_[n];
  CachedProperties out;
  out.fetched = fetch;
  // A property that fails on its own call, on this element or on every one,
  // cannot come along with a step either.
  auto wanted = [&](Property p) {
    const DesktopOp op = *property_op(p);
    return fetch.has(p) && !node.failures.contains(op) && !always_.contains(op);
  };
  if (wanted(Property::name)) out.name = node.name;
  if (wanted(Property::automation_id)) out.automation_id = node.automation_id;
  if (wanted(Property::class_name)) out.class_name = node.class_name;
  if (wanted(Property::control_type)) out.control_type = node.control_type;
  if (wanted(Property::bounding_rect)) out.bounding_rect = node.rect;
  return out;
}

bool FakeDesktop::scene_fails(std::size_t n, DesktopOp op) const {
  return nodes_[n].failures.contains(op) || always_.contains(op);
}

SubtreeNode FakeDesktop::subtree_of(std::size_t n, bool raw, PropertySet fetch) const {
  SubtreeNode out{element_for(n, fetch), {}};
  if (scene_fails(n, DesktopOp::first_child)) return out;
  for (auto c = view_first(n, raw); c; c = view_next(*c, raw)) {
    out.children.push_back(subtree_of(*c, raw, fetch));
    if (scene_fails(*c, DesktopOp::next_sibling)) break;
  }
  return out;
}

Element FakeDesktop::element_for(std::size_t n, PropertySet fetch) const {
  return Element(std::make_shared<NodeRef>(id_, live_, n, nodes_[n].life), properties_of(n, fetch));
}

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

std::optional<std::size_t> FakeDesktop::find_by_automation_id(std::u16string_view id) const {
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    if (nodes_[n].automation_id == id && valid(n)) return n;
  }
  return std::nullopt;
}

// Pre-order below the node, as the tree shows now.
std::optional<std::size_t> FakeDesktop::find_value_below(std::size_t n) const {
  for (auto c = raw_first(n); c; c = raw_next(*c)) {
    if (nodes_[*c].value) return c;
    if (auto d = find_value_below(*c)) return d;
  }
  return std::nullopt;
}

bool FakeDesktop::contains(std::size_t ancestor, std::size_t node) const {
  for (std::size_t a = node; a != NONE; a = nodes_[a].parent) {
    if (a == ancestor) return true;
  }
  return false;
}

// --- UI Automation client ---

Status FakeDesktop::init_com() {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::init_com)) return fail(*f);
  return {};
}

Result<Automation> FakeDesktop::create_automation() {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::create_automation)) return fail(*f);
  return Automation(std::make_shared<AutomationRef>(id_, live_));
}

Result<Walker> FakeDesktop::control_view_walker(const Automation& automation) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::control_view_walker)) return fail(*f);
  if (own<AutomationRef>(automation) == nullptr) return fail(std::string(INVALID_HANDLE));
  return Walker(std::make_shared<WalkerRef>(id_, live_, false));
}

Result<Walker> FakeDesktop::raw_view_walker(const Automation& automation) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::raw_view_walker)) return fail(*f);
  if (own<AutomationRef>(automation) == nullptr) return fail(std::string(INVALID_HANDLE));
  return Walker(std::make_shared<WalkerRef>(id_, live_, true));
}

Result<Element> FakeDesktop::root_element(const Automation& automation) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::root_element)) return fail(*f);
  if (own<AutomationRef>(automation) == nullptr) return fail(std::string(INVALID_HANDLE));
  return element_for(0, {});
}

// --- steps ---

Step FakeDesktop::first_child(const Walker& walker, const Element& element, PropertySet fetch) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::first_child, element_args<NodeRef>(element))) return fail(*f);
  const WalkerRef* w = own<WalkerRef>(walker);
  if (w == nullptr) return fail(std::string(INVALID_HANDLE));
  Result<std::size_t> n = live_node<NodeRef>(element);
  if (!n) return fail(n.error());
  if (auto f = node_failure(*n, DesktopOp::first_child)) return fail(*f);
  std::optional<std::size_t> child = view_first(*n, w->raw);
  if (!child) return std::optional<Element>();
  return std::optional<Element>(element_for(*child, fetch));
}

Step FakeDesktop::next_sibling(const Walker& walker, const Element& element, PropertySet fetch) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::next_sibling, element_args<NodeRef>(element))) return fail(*f);
  const WalkerRef* w = own<WalkerRef>(walker);
  if (w == nullptr) return fail(std::string(INVALID_HANDLE));
  Result<std::size_t> n = live_node<NodeRef>(element);
  if (!n) return fail(n.error());
  if (auto f = node_failure(*n, DesktopOp::next_sibling)) return fail(*f);
  std::optional<std::size_t> sibling = view_next(*n, w->raw);
  if (!sibling) return std::optional<Element>();
  return std::optional<Element>(element_for(*sibling, fetch));
}

Result<Element> FakeDesktop::fetch_properties(const Element& element, PropertySet fetch) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::fetch_properties);
  if (!n) return fail(n.error());
  return element_for(*n, fetch);
}

Result<SubtreeNode> FakeDesktop::subtree(const Walker& walker, const Element& element,
                                         PropertySet fetch) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::subtree);
  if (!n) return fail(n.error());
  const WalkerRef* w = own<WalkerRef>(walker);
  if (w == nullptr) return fail(std::string(INVALID_HANDLE));
  if (auto f = node_failure(*n, DesktopOp::fetch_properties)) return fail(*f);
  if (auto found = always_.find(DesktopOp::fetch_properties); found != always_.end()) {
    return fail(found->second);
  }
  return subtree_of(*n, w->raw, fetch);
}

// --- current properties ---

Result<std::u16string> FakeDesktop::name(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::name);
  if (!n) return fail(n.error());
  return nodes_[*n].name;
}

Result<std::u16string> FakeDesktop::automation_id(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::automation_id);
  if (!n) return fail(n.error());
  return nodes_[*n].automation_id;
}

Result<std::u16string> FakeDesktop::class_name(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::class_name);
  if (!n) return fail(n.error());
  return nodes_[*n].class_name;
}

Result<std::int32_t> FakeDesktop::control_type(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::control_type);
  if (!n) return fail(n.error());
  return nodes_[*n].control_type;
}

Result<Rect> FakeDesktop::bounding_rect(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::bounding_rect);
  if (!n) return fail(n.error());
  return nodes_[*n].rect;
}

Result<std::uint32_t> FakeDesktop::process_id(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::process_id);
  if (!n) return fail(n.error());
  const std::size_t w = nodes_[*n].window;
  return w == NONE ? std::uint32_t{0} : windows_[w].pid;
}

Result<WindowHandle> FakeDesktop::native_window_handle(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::native_window_handle);
  if (!n) return fail(n.error());
  return nodes_[*n].native_window;
}

Status FakeDesktop::set_focus(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::set_focus);
  if (!n) return fail(n.error());
  focused_ = NodeId{*n, nodes_[*n].life};
  return {};
}

// --- Value pattern ---

Result<ValuePattern> FakeDesktop::value_pattern(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::value_pattern);
  if (!n) return fail(n.error());
  if (!nodes_[*n].value) return fail(std::string(NOT_SUPPORTED));
  return ValuePattern(std::make_shared<NodeRef>(id_, live_, *n, nodes_[*n].life));
}

Status FakeDesktop::set_value(const ValuePattern& pattern, std::u16string_view value) {
  std::lock_guard lock(mutex_);
  CallArgs args = element_args<NodeRef>(pattern);
  args.text = std::u16string(value);
  if (auto f = enter(DesktopOp::set_value, args)) return fail(*f);
  Result<std::size_t> n = live_node<NodeRef>(pattern);
  if (!n) return fail(n.error());
  if (auto f = node_failure(*n, DesktopOp::set_value)) return fail(*f);
  Node& node = nodes_[*n];
  if (!node.value || !node.value->settable) return fail(std::string(READ_ONLY));
  std::u16string applied = node.value->read_back ? replace_all(*node.value->read_back, u"{}", value)
                                                 : std::u16string(value);
  if (node.value->apply_after > Clock::duration::zero()) {
    node.settling.emplace(elapsed() + node.value->apply_after, std::move(applied));
    settling_.push_back(*n);
  } else {
    node.settling.reset();
    node.value->value = std::move(applied);
  }
  value_writes_.push_back({node.automation_id, std::u16string(value)});
  return {};
}

Result<std::u16string> FakeDesktop::current_value(const ValuePattern& pattern) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::current_value, element_args<NodeRef>(pattern))) return fail(*f);
  Result<std::size_t> n = live_node<NodeRef>(pattern);
  if (!n) return fail(n.error());
  if (auto f = node_failure(*n, DesktopOp::current_value)) return fail(*f);
  if (!nodes_[*n].value) return fail(std::string(NOT_SUPPORTED));
  return nodes_[*n].value->value;
}

// --- Text pattern ---

Result<TextPattern> FakeDesktop::text_pattern(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::text_pattern);
  if (!n) return fail(n.error());
  if (!nodes_[*n].selection) return fail(std::string(NOT_SUPPORTED));
  return TextPattern(std::make_shared<NodeRef>(id_, live_, *n, nodes_[*n].life));
}

Result<std::vector<TextRange>> FakeDesktop::selection(const TextPattern& pattern) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::selection, element_args<NodeRef>(pattern))) return fail(*f);
  Result<std::size_t> n = live_node<NodeRef>(pattern);
  if (!n) return fail(n.error());
  if (auto f = node_failure(*n, DesktopOp::selection)) return fail(*f);
  if (!nodes_[*n].selection) return fail(std::string(NOT_SUPPORTED));
  std::vector<TextRange> ranges;
  for (std::size_t i = 0; i < nodes_[*n].selection->size(); ++i) {
    ranges.emplace_back(std::make_shared<RangeRef>(id_, live_, *n, nodes_[*n].life, i));
  }
  return ranges;
}

Result<TextRange> FakeDesktop::range_from_child(const TextPattern& pattern, const Element& child) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::range_from_child, element_args<NodeRef>(child))) return fail(*f);
  Result<std::size_t> doc = live_node<NodeRef>(pattern);
  if (!doc) return fail(doc.error());
  Result<std::size_t> c = live_node<NodeRef>(child);
  if (!c) return fail(c.error());
  if (auto f = node_failure(*c, DesktopOp::range_from_child)) return fail(*f);
  // Only the document's own descendants have a range in it.
  if (!contains(*doc, *c)) return fail(std::string(INVALID_PARAMETER));
  return TextRange(std::make_shared<RangeRef>(id_, live_, *c, nodes_[*c].life, NONE));
}

Result<std::u16string> FakeDesktop::range_text(const TextRange& range) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::range_text, element_args<RangeRef>(range))) return fail(*f);
  Result<std::size_t> n = live_node<RangeRef>(range);
  if (!n) return fail(n.error());
  if (auto f = node_failure(*n, DesktopOp::range_text)) return fail(*f);
  const Node& node = nodes_[*n];
  const std::size_t selected = own<RangeRef>(range)->selected;
  if (selected == NONE) return node.range_text;
  if (!node.selection || selected >= node.selection->size()) return fail(std::string(INVALID_HANDLE));
  return (*node.selection)[selected];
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
  if (field.value->settable) field.value->value += text;
  return {};
}

Status FakeDesktop::set_clipboard_text(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  CallArgs args;
  args.text = std::u16string(text);
  if (auto f = enter(DesktopOp::set_clipboard_text, args)) return fail(*f);
  clipboard_ = std::u16string(text);
  clipboard_writes_.emplace_back(text);
  return {};
}

// --- control surface ---

void FakeDesktop::inject_failure(DesktopOp op, std::string description, std::size_t skip,
                                 std::size_t times, CallArgs when) {
  std::lock_guard lock(mutex_);
  injections_.push_back({FailureRun{op, std::move(description), skip, times, std::move(when)}, 0});
}

std::size_t FakeDesktop::calls(DesktopOp op) const {
  std::lock_guard lock(mutex_);
  return calls_[static_cast<std::size_t>(op)];
}

std::size_t FakeDesktop::total_calls() const {
  std::lock_guard lock(mutex_);
  std::size_t sum = 0;
  for (std::size_t c : calls_) sum += c;
  return sum;
}

void FakeDesktop::reset_calls() {
  std::lock_guard lock(mutex_);
  calls_.fill(0);
}

std::size_t FakeDesktop::live_handles() const { return live_->load(std::memory_order_relaxed); }

std::size_t FakeDesktop::version_checks() const {
  std::lock_guard lock(mutex_);
  return version_checks_;
}

std::optional<WindowHandle> FakeDesktop::foreground() {
  std::lock_guard lock(mutex_);
  apply_due();
  return foreground_;
}

void FakeDesktop::set_foreground(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  apply_due();
  foreground_ = window;
}

Point FakeDesktop::cursor() {
  std::lock_guard lock(mutex_);
  apply_due();
  return cursor_;
}

std::optional<std::u16string> FakeDesktop::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::vector<std::u16string> FakeDesktop::clipboard_writes() const {
  std::lock_guard lock(mutex_);
  return clipboard_writes_;
}

std::vector<InputEvent> FakeDesktop::input() const {
  std::lock_guard lock(mutex_);
  return input_;
}

std::vector<ValueWrite> FakeDesktop::value_writes() const {
  std::lock_guard lock(mutex_);
  return value_writes_;
}

std::optional<std::u16string> FakeDesktop::value_of(std::u16string_view automation_id) {
  std::lock_guard lock(mutex_);
  apply_due();
  auto n = find_by_automation_id(automation_id);
  if (!n || !nodes_[*n].value) return std::nullopt;
  return nodes_[*n].value->value;
}

std::optional<std::size_t> FakeDesktop::scroll_position(std::u16string_view automation_id) {
  std::lock_guard lock(mutex_);
  apply_due();
  auto n = find_by_automation_id(automation_id);
  if (!n || !nodes_[*n].scrolls) return std::nullopt;
  return nodes_[*n].position;
}

std::optional<std::u16string> FakeDesktop::focused_automation_id() const {
  std::lock_guard lock(mutex_);
  if (!focused_) return std::nullopt;
  return nodes_[focused_->node].automation_id;
}

}  // namespace talvex::platform
