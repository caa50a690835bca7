#include "platform/fake/desktop.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "base/json_read.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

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

constexpr std::array<std::string_view, DESKTOP_OP_COUNT> OP_NAMES = {
    "init_com",          "create_automation",  "control_view_walker",  "raw_view_walker",
    "root_element",      "first_child",        "next_sibling",         "fetch_properties",
    "name",              "automation_id",      "class_name",           "control_type",
    "bounding_rect",     "process_id",         "native_window_handle", "set_focus",
    "value_pattern",     "set_value",          "current_value",        "text_pattern",
    "selection",         "range_from_child",   "range_text",           "foreground_window",
    "window_process_id", "open_process",       "process_image_path",   "window_text",
    "window_rect",       "set_foreground_window", "bring_window_to_top", "root_ancestor",
    "window_from_point", "cursor_pos",         "set_cursor_pos",       "send_wheel",
    "send_ctrl_v",       "set_clipboard_text", "now",                  "sleep_for",
};

// Every reference knows its desktop, so that a handle from another one is
// refused, and counts itself so that tests see what was never released.
struct FakeRef : PlatformRef {
  FakeRef(const FakeDesktop* owner_, std::shared_ptr<std::atomic<std::size_t>> live_)
      : owner(owner_), live(std::move(live_)) {
    live->fetch_add(1, std::memory_order_relaxed);
  }
  ~FakeRef() override { live->fetch_sub(1, std::memory_order_relaxed); }
  const FakeDesktop* owner;
  std::shared_ptr<std::atomic<std::size_t>> live;
};

struct AutomationRef : FakeRef {
  using FakeRef::FakeRef;
};
struct WalkerRef : FakeRef {
  WalkerRef(const FakeDesktop* o, std::shared_ptr<std::atomic<std::size_t>> l, bool raw_)
      : FakeRef(o, std::move(l)), raw(raw_) {}
  bool raw;
};
// Elements and the patterns obtained from them.
struct NodeRef : FakeRef {
  NodeRef(const FakeDesktop* o, std::shared_ptr<std::atomic<std::size_t>> l, std::size_t node_)
      : FakeRef(o, std::move(l)), node(node_) {}
  std::size_t node;
};
struct RangeRef : FakeRef {
  RangeRef(const FakeDesktop* o, std::shared_ptr<std::atomic<std::size_t>> l, std::size_t node_,
           std::size_t selected_)
      : FakeRef(o, std::move(l)), node(node_), selected(selected_) {}
  std::size_t node;
  std::size_t selected;  // index into the node's selection, NONE for a child's range
};
struct ProcessRef : FakeRef {
  ProcessRef(const FakeDesktop* o, std::shared_ptr<std::atomic<std::size_t>> l, std::uint32_t pid_)
      : FakeRef(o, std::move(l)), pid(pid_) {}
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

}  // namespace

std::string_view desktop_op_name(DesktopOp op) { return OP_NAMES[static_cast<std::size_t>(op)]; }

std::optional<DesktopOp> desktop_op_from_name(std::string_view name) {
  for (std::size_t i = 0; i < OP_NAMES.size(); ++i) {
    if (OP_NAMES[i] == name) return static_cast<DesktopOp>(i);
  }
  return std::nullopt;
}

SceneNode scene_node(std::string_view role, std::u16string name, std::vector<SceneNode> children) {
  SceneNode node;
  node.control_type = control_type_id_of(role).value_or(0);
  node.name = std::move(name);
  node.children = std::move(children);
  return node;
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
  std::optional<std::vector<std::u16string>> selection;
  std::u16string range_text;
  Failures failures;

  std::size_t window = NONE;   // NONE for the desktop root
  std::size_t version = NONE;  // NONE: in every version (the root, window elements)
  std::size_t parent = NONE;
  std::size_t index = 0;  // among the parent's children, or its scroll items
  bool is_item = false;
  std::vector<std::size_t> children;
  std::vector<std::size_t> items;
  bool scrolls = false;
  std::size_t page = 0;
  std::size_t position = 0;
  std::size_t step = 0;
};

struct FakeDesktop::Window {
  WindowHandle handle = 0;
  std::uint32_t pid = 0;
  std::u16string image_path;
  std::u16string title;
  Rect rect;
  WindowHandle parent = 0;
  Failures failures;
  std::size_t element = NONE;
  std::vector<Clock::duration> version_at;               // ascending; [0] is 0
  std::vector<std::vector<std::size_t>> version_children;
  std::size_t current = 0;
};

FakeDesktop::FakeDesktop(Scene scene)
    : live_(std::make_shared<std::atomic<std::size_t>>(0)),
      foreground_(scene.foreground),
      cursor_(scene.cursor),
      clipboard_(std::move(scene.clipboard)),
      always_(std::move(scene.failures)) {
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
    }
    nodes_[windows_[w].element].children = windows_[w].version_children.front();
  }

  for (ScriptEvent& event : scene.script) {
    if (event.at) {
      pending_.push_back({*event.at, event.foreground});
    } else if (event.after) {
      triggers_.push_back(std::move(event));
    }
  }
  refresh_versions();
  apply_due();
}

FakeDesktop::~FakeDesktop() = default;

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

// --- bookkeeping ---

std::optional<std::string> FakeDesktop::enter(DesktopOp op) {
  apply_due();
  const auto k = static_cast<std::size_t>(op);
  ++calls_[k];
  ++seen_[k];
  for (const ScriptEvent& t : triggers_) {
    if (*t.after == op && t.nth == seen_[k]) pending_.push_back({elapsed_ + t.delay, t.foreground});
  }
  std::optional<std::string> failure;
  for (Injection& inj : injections_) {
    if (inj.op != op) continue;
    ++inj.seen;
    if (!failure && inj.seen > inj.skip && inj.seen - inj.skip <= inj.times) failure = inj.description;
  }
  if (!failure) {
    auto found = always_.find(op);
    if (found != always_.end()) failure = found->second;
  }
  return failure;
}

void FakeDesktop::apply_due() {
  refresh_versions();
  while (true) {
    auto next = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->due <= elapsed_ && (next == pending_.end() || it->due < next->due)) next = it;
    }
    if (next == pending_.end()) return;
    foreground_ = next->foreground;
    pending_.erase(next);
  }
}

void FakeDesktop::refresh_versions() {
  for (Window& w : windows_) {
    std::size_t current = 0;
    for (std::size_t v = 0; v < w.version_at.size(); ++v) {
      if (w.version_at[v] <= elapsed_) current = v;
    }
    if (current != w.current) {
      w.current = current;
      nodes_[w.element].children = w.version_children[current];
    }
  }
}

template <class Ref, class H>
const Ref* FakeDesktop::own(const H& handle) const {
  const auto* ref = dynamic_cast<const Ref*>(handle.ref());
  return ref != nullptr && ref->owner == this ? ref : nullptr;
}

bool FakeDesktop::valid(std::size_t n) const {
  if (n == 0) return true;
  const Node& node = nodes_[n];
  const Window& w = windows_[node.window];
  if (node.version != NONE && node.version != w.current) return false;
  for (std::size_t a = n; a != w.element && nodes_[a].parent != NONE; a = nodes_[a].parent) {
    if (!nodes_[a].is_item) continue;
    const Node& list = nodes_[nodes_[a].parent];
    if (nodes_[a].index < list.position || nodes_[a].index >= list.position + list.page) return false;
  }
  return true;
}

std::optional<std::string> FakeDesktop::node_failure(std::size_t node, DesktopOp op) const {
  auto found = nodes_[node].failures.find(op);
  if (found == nodes_[node].failures.end()) return std::nullopt;
  return found->second;
}

Result<std::size_t> FakeDesktop::node_of(const Element& element, DesktopOp op) const {
  const NodeRef* ref = own<NodeRef>(element);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  if (!valid(ref->node)) return fail(std::string(NOT_AVAILABLE));
  if (auto f = node_failure(ref->node, op)) return fail(*f);
  return ref->node;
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

Element FakeDesktop::element_for(std::size_t n, PropertySet fetch) const {
  return Element(std::make_shared<NodeRef>(this, live_, n), properties_of(n, fetch));
}

const FakeDesktop::Window* FakeDesktop::window_by_handle(WindowHandle handle) const {
  for (const Window& w : windows_) {
    if (w.handle == handle && handle != 0) return &w;
  }
  return nullptr;
}

const FakeDesktop::Window* FakeDesktop::window_by_pid(std::uint32_t pid) const {
  for (const Window& w : windows_) {
    if (w.pid == pid) return &w;
  }
  return nullptr;
}

std::optional<std::size_t> FakeDesktop::find_by_automation_id(std::u16string_view id) const {
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    if (nodes_[n].automation_id == id && valid(n)) return n;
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
  return Automation(std::make_shared<AutomationRef>(this, live_));
}

Result<Walker> FakeDesktop::control_view_walker(const Automation& automation) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::control_view_walker)) return fail(*f);
  if (own<AutomationRef>(automation) == nullptr) return fail(std::string(INVALID_HANDLE));
  return Walker(std::make_shared<WalkerRef>(this, live_, false));
}

Result<Walker> FakeDesktop::raw_view_walker(const Automation& automation) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::raw_view_walker)) return fail(*f);
  if (own<AutomationRef>(automation) == nullptr) return fail(std::string(INVALID_HANDLE));
  return Walker(std::make_shared<WalkerRef>(this, live_, true));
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
  if (auto f = enter(DesktopOp::first_child)) return fail(*f);
  const WalkerRef* w = own<WalkerRef>(walker);
  if (w == nullptr) return fail(std::string(INVALID_HANDLE));
  Result<std::size_t> n = node_of(element, DesktopOp::first_child);
  if (!n) return fail(n.error());
  std::optional<std::size_t> child = view_first(*n, w->raw);
  if (!child) return std::optional<Element>();
  return std::optional<Element>(element_for(*child, fetch));
}

Step FakeDesktop::next_sibling(const Walker& walker, const Element& element, PropertySet fetch) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::next_sibling)) return fail(*f);
  const WalkerRef* w = own<WalkerRef>(walker);
  if (w == nullptr) return fail(std::string(INVALID_HANDLE));
  Result<std::size_t> n = node_of(element, DesktopOp::next_sibling);
  if (!n) return fail(n.error());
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

// --- current properties ---

Result<std::size_t> FakeDesktop::enter_node(const Element& element, DesktopOp op) {
  if (auto f = enter(op)) return fail(*f);
  return node_of(element, op);
}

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
  focused_ = *n;
  return {};
}

// --- Value pattern ---

Result<ValuePattern> FakeDesktop::value_pattern(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::value_pattern);
  if (!n) return fail(n.error());
  if (!nodes_[*n].value) return fail(std::string(NOT_SUPPORTED));
  return ValuePattern(std::make_shared<NodeRef>(this, live_, *n));
}

Status FakeDesktop::set_value(const ValuePattern& pattern, std::u16string_view value) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::set_value)) return fail(*f);
  const NodeRef* ref = own<NodeRef>(pattern);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  if (!valid(ref->node)) return fail(std::string(NOT_AVAILABLE));
  if (auto f = node_failure(ref->node, DesktopOp::set_value)) return fail(*f);
  Node& node = nodes_[ref->node];
  if (!node.value->settable) return fail(std::string(READ_ONLY));
  node.value->value = node.value->read_back ? replace_all(*node.value->read_back, u"{}", value)
                                            : std::u16string(value);
  value_writes_.push_back({node.automation_id, std::u16string(value)});
  return {};
}

Result<std::u16string> FakeDesktop::current_value(const ValuePattern& pattern) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::current_value)) return fail(*f);
  const NodeRef* ref = own<NodeRef>(pattern);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  if (!valid(ref->node)) return fail(std::string(NOT_AVAILABLE));
  if (auto f = node_failure(ref->node, DesktopOp::current_value)) return fail(*f);
  return nodes_[ref->node].value->value;
}

// --- Text pattern ---

Result<TextPattern> FakeDesktop::text_pattern(const Element& element) {
  std::lock_guard lock(mutex_);
  Result<std::size_t> n = enter_node(element, DesktopOp::text_pattern);
  if (!n) return fail(n.error());
  if (!nodes_[*n].selection) return fail(std::string(NOT_SUPPORTED));
  return TextPattern(std::make_shared<NodeRef>(this, live_, *n));
}

Result<std::vector<TextRange>> FakeDesktop::selection(const TextPattern& pattern) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::selection)) return fail(*f);
  const NodeRef* ref = own<NodeRef>(pattern);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  if (!valid(ref->node)) return fail(std::string(NOT_AVAILABLE));
  if (auto f = node_failure(ref->node, DesktopOp::selection)) return fail(*f);
  std::vector<TextRange> ranges;
  for (std::size_t i = 0; i < nodes_[ref->node].selection->size(); ++i) {
    ranges.emplace_back(std::make_shared<RangeRef>(this, live_, ref->node, i));
  }
  return ranges;
}

Result<TextRange> FakeDesktop::range_from_child(const TextPattern& pattern, const Element& child) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::range_from_child)) return fail(*f);
  const NodeRef* ref = own<NodeRef>(pattern);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  if (!valid(ref->node)) return fail(std::string(NOT_AVAILABLE));
  Result<std::size_t> c = node_of(child, DesktopOp::range_from_child);
  if (!c) return fail(c.error());
  // Only the document's own descendants have a range in it.
  if (!contains(ref->node, *c)) return fail(std::string(INVALID_PARAMETER));
  return TextRange(std::make_shared<RangeRef>(this, live_, *c, NONE));
}

Result<std::u16string> FakeDesktop::range_text(const TextRange& range) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::range_text)) return fail(*f);
  const RangeRef* ref = own<RangeRef>(range);
  if (ref == nullptr) return fail(std::string(INVALID_HANDLE));
  if (!valid(ref->node)) return fail(std::string(NOT_AVAILABLE));
  if (auto f = node_failure(ref->node, DesktopOp::range_text)) return fail(*f);
  const Node& node = nodes_[ref->node];
  if (ref->selected == NONE) return node.range_text;
  return (*node.selection)[ref->selected];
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
  if (auto f = enter(DesktopOp::window_process_id)) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::window_process_id); found != w->failures.end()) {
    return fail(found->second);
  }
  return w->pid;
}

Result<Process> FakeDesktop::open_process(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::open_process)) return fail(*f);
  const Window* w = window_by_pid(pid);
  if (w == nullptr || pid == 0) return fail(std::string(INVALID_PARAMETER));
  if (auto found = w->failures.find(DesktopOp::open_process); found != w->failures.end()) {
    return fail(found->second);
  }
  return Process(std::make_shared<ProcessRef>(this, live_, pid));
}

Result<std::u16string> FakeDesktop::process_image_path(const Process& process,
                                                       std::size_t capacity) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::process_image_path)) return fail(*f);
  const ProcessRef* ref = own<ProcessRef>(process);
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
  if (auto f = enter(DesktopOp::window_text)) return fail(*f);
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
  if (auto f = enter(DesktopOp::window_rect)) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::window_rect); found != w->failures.end()) {
    return fail(found->second);
  }
  return w->rect;
}

Status FakeDesktop::set_foreground_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::set_foreground_window)) return fail(*f);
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
  if (auto f = enter(DesktopOp::bring_window_to_top)) return fail(*f);
  const Window* w = window_by_handle(window);
  if (w == nullptr) return fail(std::string(INVALID_WINDOW));
  if (auto found = w->failures.find(DesktopOp::bring_window_to_top); found != w->failures.end()) {
    return fail(found->second);
  }
  return {};
}

std::optional<WindowHandle> FakeDesktop::root_ancestor(WindowHandle window) {
  std::lock_guard lock(mutex_);
  if (enter(DesktopOp::root_ancestor)) return std::nullopt;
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
  if (enter(DesktopOp::window_from_point)) return std::nullopt;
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
  if (auto f = enter(DesktopOp::set_cursor_pos)) return fail(*f);
  cursor_ = point;
  return {};
}

Status FakeDesktop::send_wheel(std::int32_t delta) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::send_wheel)) return fail(*f);
  input_.push_back({InputEvent::Kind::wheel, cursor_, delta, foreground_, {}, elapsed_});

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
  const std::size_t notches = static_cast<std::size_t>(delta < 0 ? -(delta / 120) : delta / 120);
  const std::size_t moved = notches * list.step;
  const std::size_t last = list.items.size() > list.page ? list.items.size() - list.page : 0;
  if (delta > 0) {
    list.position -= std::min(list.position, moved);
  } else {
    list.position = std::min(last, list.position + moved);
  }
  return {};
}

Status FakeDesktop::send_ctrl_v() {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::send_ctrl_v)) return fail(*f);
  const std::u16string text = clipboard_.value_or(u"");
  input_.push_back({InputEvent::Kind::ctrl_v, cursor_, 0, foreground_, text, elapsed_});
  // The keys reach the focused box only when its window is in front.
  if (focused_ && valid(*focused_) && foreground_) {
    Node& box = nodes_[*focused_];
    const bool in_front = box.window != NONE && windows_[box.window].handle == *foreground_;
    if (in_front && box.value && box.value->settable) box.value->value += text;
  }
  return {};
}

Status FakeDesktop::set_clipboard_text(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  if (auto f = enter(DesktopOp::set_clipboard_text)) return fail(*f);
  clipboard_ = std::u16string(text);
  clipboard_writes_.emplace_back(text);
  return {};
}

// --- time ---

Clock::time_point FakeDesktop::now() {
  std::lock_guard lock(mutex_);
  (void)enter(DesktopOp::now);
  return Clock::time_point{} + elapsed_;
}

void FakeDesktop::sleep_for(Clock::duration duration) {
  std::lock_guard lock(mutex_);
  (void)enter(DesktopOp::sleep_for);
  if (duration > Clock::duration::zero()) elapsed_ += duration;
  apply_due();
}

// --- control surface ---

void FakeDesktop::inject_failure(DesktopOp op, std::string description, std::size_t skip,
                                 std::size_t times) {
  std::lock_guard lock(mutex_);
  injections_.push_back({op, std::move(description), skip, times});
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

Clock::duration FakeDesktop::elapsed() const {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

void FakeDesktop::advance(Clock::duration duration) {
  std::lock_guard lock(mutex_);
  if (duration > Clock::duration::zero()) elapsed_ += duration;
  apply_due();
}

std::optional<WindowHandle> FakeDesktop::foreground() {
  std::lock_guard lock(mutex_);
  apply_due();
  return foreground_;
}

void FakeDesktop::set_foreground(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

Point FakeDesktop::cursor() const {
  std::lock_guard lock(mutex_);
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

std::optional<std::u16string> FakeDesktop::value_of(std::u16string_view automation_id) const {
  std::lock_guard lock(mutex_);
  auto n = find_by_automation_id(automation_id);
  if (!n || !nodes_[*n].value) return std::nullopt;
  return nodes_[*n].value->value;
}

std::optional<std::size_t> FakeDesktop::scroll_position(std::u16string_view automation_id) const {
  std::lock_guard lock(mutex_);
  auto n = find_by_automation_id(automation_id);
  if (!n || !nodes_[*n].scrolls) return std::nullopt;
  return nodes_[*n].position;
}

std::optional<std::u16string> FakeDesktop::focused_automation_id() const {
  std::lock_guard lock(mutex_);
  if (!focused_) return std::nullopt;
  return nodes_[*focused_].automation_id;
}

// --- scenes from JSON ---

namespace {

using json::Error;
using Done = Result<void, Error>;

// Scenes are written by hand: an unknown key is a typo, not something to skip.
json::Read<json::RecordReader> open_object(const json::Node& node, std::string_view record,
                                           std::span<const std::string_view> fields) {
  if (node.kind != json::Kind::Object) return fail(json::invalid_type(node, record));
  for (const json::Member& m : node.members) {
    if (std::find(fields.begin(), fields.end(), m.key) == fields.end()) {
      return fail(Error{fmt::format("unknown field `{}`", m.key), m.pos});
    }
  }
  return json::RecordReader::open(node, record, fields);
}

template <class T, class F>
Done field(const json::RecordReader& r, std::size_t i, T& out, F&& read) {
  const json::Node* v = r.get(i);
  if (v == nullptr) return {};
  auto got = read(*v);
  if (!got) return fail(std::move(got).error());
  out = std::move(got).value();
  return {};
}

json::Read<std::u16string> read_text16(const json::Node& node) {
  json::Read<std::string> s = json::read_string(node);
  if (!s) return fail(std::move(s).error());
  return unicode::to_utf16(*s);
}

json::Read<std::optional<std::u16string>> read_some_text16(const json::Node& node) {
  json::Read<std::u16string> s = read_text16(node);
  if (!s) return fail(std::move(s).error());
  return std::optional<std::u16string>(std::move(s).value());
}

json::Read<std::vector<std::u16string>> read_texts16(const json::Node& node) {
  return json::read_list_of<std::u16string>(node, read_text16);
}

json::Read<std::vector<std::int32_t>> read_ints(const json::Node& node, std::size_t count,
                                                std::string_view what) {
  auto ints = json::read_list_of<std::int32_t>(node, json::read_i32);
  if (!ints) return fail(std::move(ints).error());
  if (ints->size() != count) {
    return fail(Error{fmt::format("invalid length {}, expected {}", ints->size(), what), node.pos});
  }
  return std::move(ints).value();
}

json::Read<Rect> read_rect(const json::Node& node) {
  auto v = read_ints(node, 4, "[left, top, right, bottom]");
  if (!v) return fail(std::move(v).error());
  return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

json::Read<Point> read_point(const json::Node& node) {
  auto v = read_ints(node, 2, "[x, y]");
  if (!v) return fail(std::move(v).error());
  return Point{(*v)[0], (*v)[1]};
}

json::Read<Clock::duration> read_ms(const json::Node& node) {
  auto ms = json::read_u32(node);
  if (!ms) return fail(std::move(ms).error());
  return std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(*ms));
}

json::Read<std::size_t> read_count(const json::Node& node) {
  auto n = json::read_u32(node);
  if (!n) return fail(std::move(n).error());
  return static_cast<std::size_t>(*n);
}

json::Read<DesktopOp> read_op(const json::Node& node) {
  auto name = json::read_string(node);
  if (!name) return fail(std::move(name).error());
  auto op = desktop_op_from_name(*name);
  if (!op) return fail(Error{fmt::format("unknown operation \"{}\"", *name), node.pos});
  return *op;
}

json::Read<Failures> read_failures(const json::Node& node) {
  if (node.kind != json::Kind::Object) return fail(json::invalid_type(node, "a map"));
  Failures out;
  for (const json::Member& m : node.members) {
    auto op = desktop_op_from_name(m.key);
    if (!op) return fail(Error{fmt::format("unknown operation \"{}\"", m.key), m.pos});
    auto text = json::read_string(m.value);
    if (!text) return fail(std::move(text).error());
    if (!out.emplace(*op, std::move(text).value()).second) {
      return fail(Error{fmt::format("duplicate field `{}`", m.key), m.pos});
    }
  }
  return out;
}

json::Read<std::optional<WindowHandle>> read_optional_handle(const json::Node& node) {
  if (node.kind == json::Kind::Null) return std::optional<WindowHandle>();
  auto h = json::read_u64(node);
  if (!h) return fail(std::move(h).error());
  return std::optional<WindowHandle>(*h);
}

json::Read<SceneNode> read_node(const json::Node& node);

json::Read<std::vector<SceneNode>> read_nodes(const json::Node& node) {
  return json::read_list_of<SceneNode>(node, read_node);
}

json::Read<SceneValue> read_value(const json::Node& node) {
  static constexpr std::array<std::string_view, 3> FIELDS = {"value", "settable", "read_back"};
  auto r = open_object(node, "value pattern", FIELDS);
  if (!r) return fail(std::move(r).error());
  SceneValue v;
  Done d = field(*r, 0, v.value, read_text16);
  if (d) d = field(*r, 1, v.settable, json::read_bool);
  if (d) d = field(*r, 2, v.read_back, read_some_text16);
  if (!d) return fail(std::move(d).error());
  return v;
}

json::Read<SceneScroll> read_scroll(const json::Node& node) {
  static constexpr std::array<std::string_view, 4> FIELDS = {"items", "page", "position", "step"};
  auto r = open_object(node, "scroll", FIELDS);
  if (!r) return fail(std::move(r).error());
  SceneScroll s;
  Done d = field(*r, 0, s.items, read_nodes);
  if (d) d = field(*r, 1, s.page, read_count);
  if (d) d = field(*r, 2, s.position, read_count);
  if (d) d = field(*r, 3, s.step, read_count);
  if (!d) return fail(std::move(d).error());
  return s;
}

json::Read<SceneNode> read_node(const json::Node& node) {
  static constexpr std::array<std::string_view, 14> FIELDS = {
      "role",   "control_type", "name",      "automation_id", "class_name",
      "rect",   "control_view", "native_window", "value",     "selection",
      "range_text", "scroll",   "fail",      "children"};
  auto r = open_object(node, "node", FIELDS);
  if (!r) return fail(std::move(r).error());
  SceneNode n;
  if (const json::Node* role = r->get(0)) {
    if (r->get(1) != nullptr) {
      return fail(Error{"`role` and `control_type` both given", role->pos});
    }
    auto name = json::read_string(*role);
    if (!name) return fail(std::move(name).error());
    auto id = control_type_id_of(*name);
    if (!id) return fail(Error{fmt::format("unknown role \"{}\"", *name), role->pos});
    n.control_type = *id;
  }
  Done d = field(*r, 1, n.control_type, json::read_i32);
  if (d) d = field(*r, 2, n.name, read_text16);
  if (d) d = field(*r, 3, n.automation_id, read_text16);
  if (d) d = field(*r, 4, n.class_name, read_text16);
  if (d) d = field(*r, 5, n.rect, read_rect);
  if (d) d = field(*r, 6, n.control_view, json::read_bool);
  if (d) d = field(*r, 7, n.native_window, json::read_u64);
  if (d) {
    if (const json::Node* v = r->get(8)) {
      auto value = read_value(*v);
      if (!value) return fail(std::move(value).error());
      n.value = std::move(value).value();
    }
  }
  if (d) {
    if (const json::Node* v = r->get(9)) {
      auto sel = read_texts16(*v);
      if (!sel) return fail(std::move(sel).error());
      n.selection = std::move(sel).value();
    }
  }
  if (d) d = field(*r, 10, n.range_text, read_text16);
  if (d) {
    if (const json::Node* v = r->get(11)) {
      auto scroll = read_scroll(*v);
      if (!scroll) return fail(std::move(scroll).error());
      n.scroll = std::move(scroll).value();
    }
  }
  if (d) d = field(*r, 12, n.failures, read_failures);
  if (d) d = field(*r, 13, n.children, read_nodes);
  if (!d) return fail(std::move(d).error());
  return n;
}

json::Read<TreeVersion> read_version(const json::Node& node) {
  static constexpr std::array<std::string_view, 2> FIELDS = {"at_ms", "children"};
  auto r = open_object(node, "tree version", FIELDS);
  if (!r) return fail(std::move(r).error());
  TreeVersion v;
  auto at = r->require(0);
  if (!at) return fail(std::move(at).error());
  Done d = field(*r, 0, v.at, read_ms);
  if (d) d = field(*r, 1, v.children, read_nodes);
  if (!d) return fail(std::move(d).error());
  return v;
}

json::Read<SceneWindow> read_window(const json::Node& node) {
  static constexpr std::array<std::string_view, 11> FIELDS = {
      "handle", "pid", "image", "title", "class", "rect",
      "parent", "element_name", "fail", "children", "versions"};
  auto r = open_object(node, "window", FIELDS);
  if (!r) return fail(std::move(r).error());
  auto handle = r->require(0);
  if (!handle) return fail(std::move(handle).error());
  SceneWindow w;
  Done d = field(*r, 0, w.handle, json::read_u64);
  if (d && w.handle == 0) d = fail(Error{"window handle 0 is no window", (*handle)->pos});
  if (d) d = field(*r, 1, w.pid, json::read_u32);
  if (d) d = field(*r, 2, w.image_path, read_text16);
  if (d) d = field(*r, 3, w.title, read_text16);
  if (d) d = field(*r, 4, w.class_name, read_text16);
  if (d) d = field(*r, 5, w.rect, read_rect);
  if (d) d = field(*r, 6, w.parent, json::read_u64);
  if (d) d = field(*r, 7, w.element_name, read_some_text16);
  if (d) d = field(*r, 8, w.failures, read_failures);
  if (d) d = field(*r, 9, w.children, read_nodes);
  if (d) {
    d = field(*r, 10, w.versions, [](const json::Node& v) {
      return json::read_list_of<TreeVersion>(v, read_version);
    });
  }
  if (!d) return fail(std::move(d).error());
  return w;
}

json::Read<ScriptEvent> read_event(const json::Node& node) {
  static constexpr std::array<std::string_view, 5> FIELDS = {"at_ms", "after", "nth", "delay_ms",
                                                             "foreground"};
  auto r = open_object(node, "script event", FIELDS);
  if (!r) return fail(std::move(r).error());
  if ((r->get(0) == nullptr) == (r->get(1) == nullptr)) {
    return fail(Error{"a script event needs exactly one of `at_ms` and `after`", node.pos});
  }
  auto fg = r->require(4);
  if (!fg) return fail(std::move(fg).error());
  ScriptEvent e;
  if (const json::Node* at = r->get(0)) {
    auto ms = read_ms(*at);
    if (!ms) return fail(std::move(ms).error());
    e.at = *ms;
  }
  if (const json::Node* after = r->get(1)) {
    auto op = read_op(*after);
    if (!op) return fail(std::move(op).error());
    e.after = *op;
  }
  Done d = field(*r, 2, e.nth, read_count);
  if (d) d = field(*r, 3, e.delay, read_ms);
  if (d) d = field(*r, 4, e.foreground, read_optional_handle);
  if (!d) return fail(std::move(d).error());
  return e;
}

json::Read<Scene> read_scene(const json::Node& node) {
  static constexpr std::array<std::string_view, 6> FIELDS = {"windows", "foreground", "cursor",
                                                             "clipboard", "script", "fail"};
  auto r = open_object(node, "scene", FIELDS);
  if (!r) return fail(std::move(r).error());
  Scene s;
  Done d = field(*r, 0, s.windows, [](const json::Node& v) {
    return json::read_list_of<SceneWindow>(v, read_window);
  });
  if (d) d = field(*r, 1, s.foreground, read_optional_handle);
  if (d) d = field(*r, 2, s.cursor, read_point);
  if (d) d = field(*r, 3, s.clipboard, read_some_text16);
  if (d) {
    d = field(*r, 4, s.script, [](const json::Node& v) {
      return json::read_list_of<ScriptEvent>(v, read_event);
    });
  }
  if (d) d = field(*r, 5, s.failures, read_failures);
  if (!d) return fail(std::move(d).error());
  if (const json::Node* windows = r->get(0)) {
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (s.windows[i].handle == s.windows[j].handle) {
          return fail(Error{fmt::format("duplicate window handle {}", s.windows[i].handle),
                            windows->items[i].pos});
        }
      }
    }
  }
  return s;
}

// Scene trees nest deeper than configuration files do.
constexpr int SCENE_MAX_DEPTH = 1024;

}  // namespace

Result<Scene> parse_scene(std::string_view json_text) {
  json::Read<json::Node> root = json::parse(json_text, SCENE_MAX_DEPTH);
  if (!root) return fail(root.error().to_string());
  json::Read<Scene> scene = read_scene(*root);
  if (!scene) return fail(scene.error().to_string());
  return std::move(scene).value();
}

Result<Scene> load_scene_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(fmt::format("{}: read failed", path.string()));
  Result<Scene> scene = parse_scene(text.str());
  if (!scene) return fail(fmt::format("{}: {}", path.string(), scene.error()));
  return scene;
}

}  // namespace talvex::platform
