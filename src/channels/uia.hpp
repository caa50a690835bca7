#pragma once
// The shared ground of every chat-app reader, status probe and inserter: how
// an operation opens its UI Automation client, the `UiaNode` snapshot (an
// owned copy of a subtree with the few properties the parsers read), the
// live-tree finders, the top-level window finder by an app's rule, the
// Value-pattern lookup and the selected-text read. Nothing is cached between
// calls: each operation opens its own client and drops every element when it
// returns.
//
// Limits: a walk never expands a node at depth 200 or deeper, and the node
// budget is a counter the caller owns and the whole recursion shares (8000
// in every caller unless its own rules say otherwise). A property that cannot
// be read counts as empty, a rectangle as 0, a failed step as the end of the
// child list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channels/app_profile.hpp"
#include "platform/desktop.hpp"
#include "os/result.hpp"

namespace talvex {

inline constexpr std::size_t UIA_DEPTH_LIMIT = 200;
inline constexpr std::size_t UIA_NODE_BUDGET = 8000;

struct UiaNode {
  std::string role;  // the control type's name; empty when unreadable or not standard
  std::string name;
  std::string automation_id;
  std::string class_name;
  std::vector<UiaNode> children;  // walker order, as far as the limits allowed
  double x = 0;      // left edge; 0 without rectangles or when unreadable
  double width = 0;  // right minus left edge, likewise

  bool operator==(const UiaNode&) const = default;
};

// One operation's client: the automation object and its walkers.
struct UiaClient {
  platform::Automation automation;
  platform::Walker control_view;
  platform::Walker raw_view;  // empty unless asked for
};

enum class UiaViews { control, control_and_raw };

// Joins COM's multithreaded apartment and creates the automation object and
// walkers. Fails with "UIA init failed: {}", "UIA control-view walker
// unavailable: {}" or "UIA raw-view walker unavailable: {}".
Result<UiaClient> open_uia_client(platform::Desktop& desktop, UiaViews views = UiaViews::control);

// Asked only for elements whose Name is empty or unreadable; gets the element
// and its class name (empty when unreadable).
using NameFallback = std::function<std::optional<std::string>(const platform::Element& element,
                                                              std::string_view class_name)>;

// Never fails. The walker's view of the whole subtree comes in one desktop
// call, and the limits decide what of it is kept; where that call fails,
// the walk below reads it instead.
UiaNode build_uia_snapshot(platform::Desktop& desktop, const platform::Walker& walker,
                           const platform::Element& element, std::size_t depth,
                           std::size_t& budget, bool with_rect,
                           const NameFallback& name_fallback = {});
// The same snapshot, walked step by step: each node costs at most two
// desktop calls (the step that reached it brings its properties along, and
// one more step ends its child list), and the walk stops where the limits do.
UiaNode build_uia_snapshot_by_walker(platform::Desktop& desktop, const platform::Walker& walker,
                                     const platform::Element& element, std::size_t depth,
                                     std::size_t& budget, bool with_rect,
                                     const NameFallback& name_fallback = {});

// Nodes at depth 200 or deeper count 1 and are not looked into.
std::size_t count_snapshot_nodes(const UiaNode& node, std::size_t depth = 0);

// The element's control type name; empty when unreadable or not standard.
std::string control_type_name(platform::Desktop& desktop, const platform::Element& element);

// Depth-first pre-order, the element itself first; no node budget.
std::optional<platform::Element> find_value_capable(platform::Desktop& desktop,
                                                    const platform::Walker& walker,
                                                    const platform::Element& element,
                                                    std::size_t depth);

// The first element, pre-order and the element itself first, whose property
// starts with `prefix` (bytes, case-sensitive). Looking below an element
// needs depth < 200 and budget > 0 and takes one unit.
std::optional<platform::Element> find_by_automation_id_prefix(platform::Desktop& desktop,
                                                              const platform::Walker& walker,
                                                              const platform::Element& element,
                                                              std::string_view prefix,
                                                              std::size_t depth,
                                                              std::size_t budget);
std::optional<platform::Element> find_by_name_prefix(platform::Desktop& desktop,
                                                     const platform::Walker& walker,
                                                     const platform::Element& element,
                                                     std::string_view prefix, std::size_t depth,
                                                     std::size_t budget);
std::optional<platform::Element> find_by_class_name_prefix(platform::Desktop& desktop,
                                                           const platform::Walker& walker,
                                                           const platform::Element& element,
                                                           std::string_view prefix,
                                                           std::size_t depth, std::size_t budget);

// The chat app's top-level window among the desktop root's children; fails
// with "UIA root element unavailable: {}".
using WindowSearch = Result<std::optional<platform::Element>>;
WindowSearch find_app_window(platform::Desktop& desktop, const platform::Automation& automation,
                             const platform::Walker& walker, const AppWindowRule& rule);
// Each app's folder holds its own finder, with the app's rule.

// A class name's tokens are its pieces between white space; true when one
// of them equals `token` exactly (case-sensitive). How every chat app's
// class tokens are matched.
bool has_class_token(std::string_view class_name, std::string_view token);

// The platform's error when the element has no Value pattern.
Result<platform::ValuePattern> value_pattern_of(platform::Desktop& desktop,
                                                const platform::Element& element);

// The selection's ranges joined directly and trimmed; none when that is
// empty. Fails with "UIA text pattern unavailable: {}", "UIA selection read
// failed: {}" or "UIA range text read failed: {}".
Result<std::optional<std::string>> read_selected_text(platform::Desktop& desktop,
                                                      const platform::Element& element);

// Joins with no separator and trims; none when empty.
std::optional<std::string> concat_trimmed_text(std::span<const std::string> texts);

// The element's ProcessId, 0 when unreadable.
std::int32_t uia_process_id(platform::Desktop& desktop, const platform::Element& element);

}  // namespace talvex
