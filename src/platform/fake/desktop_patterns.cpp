// The Value and Text patterns of the tree's elements.
#include "platform/fake/desktop.hpp"

#include <utility>
#include <vector>

#include "platform/fake/desktop_state.hpp"

namespace talvex::platform {

namespace {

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
  if (node.value->apply_after > os::Clock::duration::zero()) {
    node.settling.emplace(elapsed() + node.value->apply_after, std::move(applied));
    settling_.push_back(*n);
  } else {
    node.settling.reset();
    node.value->value = std::move(applied);
  }
  value_writes_.push_back({node.automation_id, std::u16string(value)});
  if (write_observer_) write_observer_(node.automation_id, node.settling ? node.settling->second : node.value->value);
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

}  // namespace talvex::platform
