#include "channels/uia.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace talvex {

namespace {

using platform::Desktop;
using platform::Element;
using platform::Property;
using platform::PropertySet;
using platform::Walker;

constexpr PropertySet SNAPSHOT_PROPERTIES =
    Property::name | Property::automation_id | Property::class_name | Property::control_type;

std::string init_failed(const std::string& reason) {
  return fmt::format("UIA init failed: {}", reason);
}

// What a step brought along, or one live call when it brought nothing.
// None when the property cannot be read.
std::optional<std::u16string> read_text16(Desktop& desktop, const Element& element, Property p) {
  const platform::CachedProperties& cached = element.cached();
  if (cached.fetched.has(p)) {
    switch (p) {
      case Property::name:
        return cached.name;
      case Property::automation_id:
        return cached.automation_id;
      case Property::class_name:
        return cached.class_name;
      default:
        return std::nullopt;
    }
  }
  Result<std::u16string> live = p == Property::name            ? desktop.name(element)
                                : p == Property::automation_id ? desktop.automation_id(element)
                                                               : desktop.class_name(element);
  if (!live) return std::nullopt;
  return std::move(live).value();
}

std::optional<std::string> read_text(Desktop& desktop, const Element& element, Property p) {
  std::optional<std::u16string> text = read_text16(desktop, element, p);
  if (!text) return std::nullopt;
  return unicode::from_utf16(*text);
}

std::optional<Element> step_or_end(platform::Step step) {
  if (!step) return std::nullopt;
  return std::move(step).value();
}

// A node's own fields from what was fetched for it.
UiaNode node_of(const Element& element, const platform::CachedProperties& props, bool with_rect,
                const NameFallback& name_fallback) {
  UiaNode node;
  if (with_rect && props.bounding_rect) {
    const platform::Rect& r = *props.bounding_rect;
    node.x = r.left;
    // The edges' difference in 64 bits: extreme edges cannot overflow.
    node.width = static_cast<double>(static_cast<std::int64_t>(r.right) - r.left);
  }
  if (props.class_name) node.class_name = unicode::from_utf16(*props.class_name);
  if (props.name) node.name = unicode::from_utf16(*props.name);
  if (node.name.empty() && name_fallback) {
    if (std::optional<std::string> fallback = name_fallback(element, node.class_name)) {
      node.name = std::move(*fallback);
    }
  }
  if (props.control_type) node.role = platform::control_type_name_of(*props.control_type);
  if (props.automation_id) node.automation_id = unicode::from_utf16(*props.automation_id);
  return node;
}

// The limits, the same for both ways of reading: a node below the depth
// limit takes one unit, and gets children only when units are left after
// that.
bool expand(std::size_t depth, std::size_t& budget) {
  if (depth >= UIA_DEPTH_LIMIT || budget == 0) return false;
  --budget;
  return budget != 0;
}

UiaNode walked_node(Desktop& desktop, const Walker& walker, const Element& element,
                    const platform::CachedProperties& props, PropertySet fetch, std::size_t depth,
                    std::size_t& budget, bool with_rect, const NameFallback& name_fallback) {
  UiaNode node = node_of(element, props, with_rect, name_fallback);
  if (!expand(depth, budget)) return node;
  std::optional<Element> child = step_or_end(desktop.first_child(walker, element, fetch));
  while (child) {
    node.children.push_back(walked_node(desktop, walker, *child, child->cached(), fetch, depth + 1,
                                        budget, with_rect, name_fallback));
    if (budget == 0) break;
    child = step_or_end(desktop.next_sibling(walker, *child, fetch));
  }
  return node;
}

// The same from a subtree fetched in one call: the limits cut what came back.
UiaNode cached_node(const platform::SubtreeNode& tree, const Element& element,
                    const platform::CachedProperties& props, std::size_t depth,
                    std::size_t& budget, bool with_rect, const NameFallback& name_fallback) {
  UiaNode node = node_of(element, props, with_rect, name_fallback);
  if (!expand(depth, budget)) return node;
  for (const platform::SubtreeNode& child : tree.children) {
    node.children.push_back(cached_node(child, child.element, child.element.cached(), depth + 1,
                                        budget, with_rect, name_fallback));
    if (budget == 0) break;
  }
  return node;
}

PropertySet snapshot_fetch(bool with_rect) {
  return with_rect ? SNAPSHOT_PROPERTIES | Property::bounding_rect : SNAPSHOT_PROPERTIES;
}

std::optional<Element> find_by_prefix(Desktop& desktop, const Walker& walker,
                                      const Element& element, Property p,
                                      std::string_view prefix, std::size_t depth,
                                      std::size_t& budget) {
  const std::string value = read_text(desktop, element, p).value_or(std::string());
  if (value.starts_with(prefix)) return element;
  if (depth >= UIA_DEPTH_LIMIT || budget == 0) return std::nullopt;
  --budget;
  std::optional<Element> child = step_or_end(desktop.first_child(walker, element, p));
  while (child) {
    if (auto hit = find_by_prefix(desktop, walker, *child, p, prefix, depth + 1, budget)) return hit;
    child = step_or_end(desktop.next_sibling(walker, *child, p));
  }
  return std::nullopt;
}

}  // namespace

WindowSearch find_app_window(Desktop& desktop, const platform::Automation& automation,
                             const Walker& walker, const AppWindowRule& rule) {
  Result<Element> root = desktop.root_element(automation);
  if (!root) return fail(fmt::format("UIA root element unavailable: {}", root.error()));
  constexpr PropertySet fetch = Property::class_name | Property::name;
  std::optional<Element> child = step_or_end(desktop.first_child(walker, *root, fetch));
  while (child) {
    // Without a class name a window cannot be told apart: it never matches.
    // Trimming both ends decides "ends with" exactly as trimming only the
    // end does: the leading white space lies before any suffix that is not
    // blank.
    if (std::optional<std::string> cls = read_text(desktop, *child, Property::class_name)) {
      const std::string name = read_text(desktop, *child, Property::name).value_or(std::string());
      if (rule.matches(*cls, unicode::trim_white_space(name))) return child;
    }
    child = step_or_end(desktop.next_sibling(walker, *child, fetch));
  }
  return std::optional<Element>();
}

Result<UiaClient> open_uia_client(Desktop& desktop, UiaViews views) {
  if (Status com = desktop.init_com(); !com) return fail(init_failed(com.error()));
  Result<platform::Automation> automation = desktop.create_automation();
  if (!automation) return fail(init_failed(automation.error()));
  UiaClient client;
  client.automation = *automation;
  Result<Walker> control = desktop.control_view_walker(client.automation);
  if (!control) {
    return fail(fmt::format("UIA control-view walker unavailable: {}", control.error()));
  }
  client.control_view = *control;
  if (views == UiaViews::control_and_raw) {
    Result<Walker> raw = desktop.raw_view_walker(client.automation);
    if (!raw) return fail(fmt::format("UIA raw-view walker unavailable: {}", raw.error()));
    client.raw_view = *raw;
  }
  return client;
}

UiaNode build_uia_snapshot(Desktop& desktop, const Walker& walker, const Element& element,
                           std::size_t depth, std::size_t& budget, bool with_rect,
                           const NameFallback& name_fallback) {
  const PropertySet fetch = snapshot_fetch(with_rect);
  Result<platform::SubtreeNode> tree = desktop.subtree(walker, element, fetch);
  // Where the one request fails (the element is gone, or the platform could
  // not cache the subtree) the walk decides, as it always did.
  if (!tree) {
    return build_uia_snapshot_by_walker(desktop, walker, element, depth, budget, with_rect,
                                        name_fallback);
  }
  // What the start element already brought along is what the walk would
  // use too.
  if (element.cached().fetched.covers(fetch)) {
    return cached_node(*tree, element, element.cached(), depth, budget, with_rect, name_fallback);
  }
  return cached_node(*tree, tree->element, tree->element.cached(), depth, budget, with_rect,
                     name_fallback);
}

UiaNode build_uia_snapshot_by_walker(Desktop& desktop, const Walker& walker,
                                     const Element& element, std::size_t depth,
                                     std::size_t& budget, bool with_rect,
                                     const NameFallback& name_fallback) {
  const PropertySet fetch = snapshot_fetch(with_rect);
  if (element.cached().fetched.covers(fetch)) {
    return walked_node(desktop, walker, element, element.cached(), fetch, depth, budget,
                       with_rect, name_fallback);
  }
  // The start element came from elsewhere: its properties in one call. When
  // even that fails (the element is gone) everything reads as empty.
  Result<Element> fetched = desktop.fetch_properties(element, fetch);
  if (fetched) {
    return walked_node(desktop, walker, *fetched, fetched->cached(), fetch, depth, budget,
                       with_rect, name_fallback);
  }
  platform::CachedProperties unreadable;
  unreadable.fetched = fetch;
  return walked_node(desktop, walker, element, unreadable, fetch, depth, budget, with_rect,
                     name_fallback);
}

std::size_t count_snapshot_nodes(const UiaNode& node, std::size_t depth) {
  if (depth >= UIA_DEPTH_LIMIT) return 1;
  std::size_t count = 1;
  for (const UiaNode& child : node.children) count += count_snapshot_nodes(child, depth + 1);
  return count;
}

std::string control_type_name(Desktop& desktop, const Element& element) {
  const platform::CachedProperties& cached = element.cached();
  if (cached.fetched.has(Property::control_type)) {
    return cached.control_type ? std::string(platform::control_type_name_of(*cached.control_type))
                               : std::string();
  }
  Result<std::int32_t> id = desktop.control_type(element);
  return id ? std::string(platform::control_type_name_of(*id)) : std::string();
}

std::optional<Element> find_value_capable(Desktop& desktop, const Walker& walker,
                                          const Element& element, std::size_t depth) {
  if (desktop.value_pattern(element)) return element;
  if (depth >= UIA_DEPTH_LIMIT) return std::nullopt;
  std::optional<Element> child = step_or_end(desktop.first_child(walker, element, {}));
  while (child) {
    if (auto hit = find_value_capable(desktop, walker, *child, depth + 1)) return hit;
    child = step_or_end(desktop.next_sibling(walker, *child, {}));
  }
  return std::nullopt;
}

std::optional<Element> find_by_automation_id_prefix(Desktop& desktop, const Walker& walker,
                                                    const Element& element,
                                                    std::string_view prefix, std::size_t depth,
                                                    std::size_t budget) {
  return find_by_prefix(desktop, walker, element, Property::automation_id, prefix, depth, budget);
}

std::optional<Element> find_by_name_prefix(Desktop& desktop, const Walker& walker,
                                           const Element& element, std::string_view prefix,
                                           std::size_t depth, std::size_t budget) {
  return find_by_prefix(desktop, walker, element, Property::name, prefix, depth, budget);
}

std::optional<Element> find_by_class_name_prefix(Desktop& desktop, const Walker& walker,
                                                 const Element& element, std::string_view prefix,
                                                 std::size_t depth, std::size_t budget) {
  return find_by_prefix(desktop, walker, element, Property::class_name, prefix, depth, budget);
}

bool has_class_token(std::string_view classes, std::string_view token) {
  if (token.empty()) return false;
  // Each occurrence of the token is one when white space (or either end)
  // lies on both sides; most class names do not hold the token at all.
  for (std::size_t at = classes.find(token); at != std::string_view::npos;
       at = classes.find(token, at + 1)) {
    std::size_t after = at + token.size();
    const bool starts = at == 0 || unicode::is_white_space(unicode::previous_code_point(classes, at));
    const bool ends =
        after == classes.size() || unicode::is_white_space(unicode::next_code_point(classes, after));
    if (starts && ends) return true;
  }
  return false;
}

Result<platform::ValuePattern> value_pattern_of(Desktop& desktop, const Element& element) {
  return desktop.value_pattern(element);
}

Result<std::optional<std::string>> read_selected_text(Desktop& desktop, const Element& element) {
  Result<platform::TextPattern> pattern = desktop.text_pattern(element);
  if (!pattern) return fail(fmt::format("UIA text pattern unavailable: {}", pattern.error()));
  Result<std::vector<platform::TextRange>> ranges = desktop.selection(*pattern);
  if (!ranges) return fail(fmt::format("UIA selection read failed: {}", ranges.error()));
  std::vector<std::string> texts;
  texts.reserve(ranges->size());
  for (const platform::TextRange& range : *ranges) {
    Result<std::u16string> text = desktop.range_text(range);
    if (!text) return fail(fmt::format("UIA range text read failed: {}", text.error()));
    texts.push_back(unicode::from_utf16(*text));
  }
  return concat_trimmed_text(texts);
}

std::optional<std::string> concat_trimmed_text(std::span<const std::string> texts) {
  std::string joined;
  for (const std::string& text : texts) joined += text;
  std::string trimmed = unicode::trim_white_space(joined);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::int32_t uia_process_id(Desktop& desktop, const Element& element) {
  Result<std::uint32_t> pid = desktop.process_id(element);
  return pid ? static_cast<std::int32_t>(*pid) : 0;
}

}  // namespace talvex
