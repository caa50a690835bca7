// The tree: its nodes in their lives, the two views the walkers see,
// elements and their properties, and the calls on one element.
#include "platform/fake/desktop.hpp"

#include <algorithm>
#include <vector>

#include "platform/fake/desktop_state.hpp"

namespace talvex::platform {

namespace {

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

}  // namespace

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

}  // namespace talvex::platform
