#include "channels/whatsapp/uia_whatsapp.hpp"

#include <utility>
#include <vector>

#include "base/unicode.hpp"
#include "channels/whatsapp/whatsapp_parse.hpp"
#include "channels/whatsapp/whatsapp_parse_uia.hpp"
#include "channels/whatsapp/whatsapp_window_finder.hpp"

namespace talvex {

namespace {

using platform::Desktop;
using platform::Element;

struct Found {
  const UiaNode* node = nullptr;
  std::size_t depth = 0;
};

// The first node, `start` included, that `pred` accepts, at most
// WHATSAPP_SEARCH_DEPTH levels below `start`.
template <class Pred>
Found find_first(const UiaNode& start, std::size_t depth, const Pred& pred) {
  if (pred(start)) return {&start, depth};
  if (depth >= WHATSAPP_SEARCH_DEPTH) return {};
  for (const UiaNode& child : start.children) {
    if (Found hit = find_first(child, depth + 1, pred); hit.node != nullptr) return hit;
  }
  return {};
}

bool holds_data_item(const UiaNode& node, std::size_t depth) {
  if (node.role == "DataItem") return true;
  if (depth >= UIA_DEPTH_LIMIT) return false;
  for (const UiaNode& child : node.children) {
    if (holds_data_item(child, depth + 1)) return true;
  }
  return false;
}

// The sum of a node: how many of its direct children are rows whose label
// holds a clock time.
int sum_of(const UiaNode& node) {
  int sum = 0;
  for (const UiaNode& child : node.children) {
    if (child.role == "DataItem" && row_label_has_time(child)) ++sum;
  }
  return sum;
}

struct Densest {
  const UiaNode* node = nullptr;
  int sum = 0;
};

// Each node's sum is taken once, so each row is scored once per search.
Densest find_densest_message_list(const UiaNode& node, std::size_t depth) {
  if (depth > WHATSAPP_SEARCH_DEPTH - 1) return {};
  const int own = sum_of(node);
  Densest best;
  for (const UiaNode& child : node.children) {
    const Densest found = find_densest_message_list(child, depth + 1);
    if (found.node == nullptr) continue;
    if (best.node == nullptr || found.sum >= best.sum) best = found;
  }
  if (best.node == nullptr) return own > 0 ? Densest{&node, own} : Densest{};
  return best.sum >= own ? best : Densest{&node, own};
}

// The nodes from `node` down to `target`, both included; empty when
// `target` is not in the tree.
bool path_to(const UiaNode& node, const UiaNode& target, std::vector<const UiaNode*>& path) {
  path.push_back(&node);
  if (&node == &target) return true;
  for (const UiaNode& child : node.children) {
    if (path_to(child, target, path)) return true;
  }
  path.pop_back();
  return false;
}

std::size_t count_role(const UiaNode& node, std::string_view role) {
  std::size_t n = 0;
  for (const UiaNode& child : node.children) n += child.role == role ? 1 : 0;
  return n;
}

std::optional<Element> find_document(Desktop& desktop, const platform::Walker& walker,
                                     const Element& window) {
  return find_by_automation_id_prefix(desktop, walker, window, WHATSAPP_DOCUMENT_ID, 0,
                                      UIA_NODE_BUDGET);
}

// A client and the WhatsApp window with its document, or nothing.
struct LiveDocument {
  UiaClient client;
  Element document;
};

std::optional<LiveDocument> open_live_document(Desktop& desktop, UiaViews views) {
  Result<UiaClient> client = open_uia_client(desktop, views);
  if (!client) return std::nullopt;
  WindowSearch window = find_whatsapp_window(desktop, client->automation, client->control_view);
  if (!window || !window->has_value()) return std::nullopt;
  std::optional<Element> document = find_document(desktop, client->control_view, **window);
  if (!document) return std::nullopt;
  return LiveDocument{std::move(*client), std::move(*document)};
}

}  // namespace

Result<WhatsappSnapshot> snapshot_whatsapp_conversation(Desktop& desktop, os::Clock& clock) {
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return fail(client.error());
  const platform::Walker& walker = client->control_view;
  WindowSearch found = find_whatsapp_window(desktop, client->automation, walker);
  if (!found) return fail(found.error());
  if (!found->has_value()) return WhatsappSnapshot{};
  const Element window = **found;

  WhatsappSnapshot result;
  result.pid = uia_process_id(desktop, window);

  // Attempts until two in a row count the same nodes (the list has settled)
  // or the time is up; the largest snapshot is kept, the newer on a tie.
  const os::Clock::time_point start = clock.now();
  auto time_up = [&] { return clock.now() - start >= WHATSAPP_SETTLE_LIMIT; };
  std::optional<std::size_t> best_count;
  std::optional<std::size_t> previous;
  std::optional<Element> document;
  for (;;) {
    std::optional<Element> doc = find_document(desktop, walker, window);
    if (!doc) {
      if (!time_up()) {
        clock.sleep_for(WHATSAPP_RETRY_PAUSE);
        continue;
      }
      return result;
    }
    document = std::move(doc);
    std::size_t budget = UIA_NODE_BUDGET;
    UiaNode snapshot = build_uia_snapshot(desktop, walker, *document, 0, budget, true);
    const std::size_t count = count_snapshot_nodes(snapshot);
    if (!best_count || count >= *best_count) {
      result.root = std::move(snapshot);
      best_count = count;
    }
    if ((previous && count == *previous) || time_up()) break;
    previous = count;
    clock.sleep_for(WHATSAPP_RETRY_PAUSE);
  }

  std::optional<platform::TextPattern> pattern;
  if (Result<platform::TextPattern> p = desktop.text_pattern(*document)) pattern = *p;
  const NameFallback fallback = [&](const Element& element, std::string_view class_name) {
    return whatsapp_text_range_name(desktop, pattern, element, class_name);
  };
  std::size_t budget = UIA_NODE_BUDGET;
  UiaNode text_range = build_uia_snapshot(desktop, walker, *document, 0, budget, true, fallback);
  result.root = choose_whatsapp_snapshot(std::move(text_range), std::move(result.root));
  return result;
}

std::optional<std::string> whatsapp_text_range_name(Desktop& desktop,
                                                    const std::optional<platform::TextPattern>& pattern,
                                                    const Element& element,
                                                    std::string_view class_name) {
  // Only message bubbles carry their text in the document's range and not
  // in their Name.
  if (!pattern || class_name.find("x1n2onr6") == std::string_view::npos ||
      class_name.find("xscbp6u") == std::string_view::npos) {
    return std::nullopt;
  }
  Result<platform::TextRange> range = desktop.range_from_child(*pattern, element);
  if (!range) return std::nullopt;
  Result<std::u16string> text = desktop.range_text(*range);
  if (!text) return std::nullopt;
  std::string collapsed = collapse_object_replacement_text(unicode::from_utf16(*text));
  if (collapsed.empty()) return std::nullopt;
  return collapsed;
}

std::optional<UiaNode> choose_whatsapp_snapshot(std::optional<UiaNode> text_range,
                                                std::optional<UiaNode> plain) {
  if (!text_range) return plain;
  if (!plain) return text_range;
  if (holds_data_item(*text_range, 0)) return text_range;
  if (holds_data_item(*plain, 0)) return plain;
  return text_range;
}

const UiaNode* find_whatsapp_message_list(const UiaNode& root) {
  const UiaNode* s = &root;
  if (root.automation_id != WHATSAPP_DOCUMENT_ID) {
    Found doc = find_first(root, 0, [](const UiaNode& n) {
      return n.automation_id == WHATSAPP_DOCUMENT_ID;
    });
    if (doc.node != nullptr) s = doc.node;
  }
  // The app's own frame narrows the search when it is there.
  Found a = find_first(*s, 0, [](const UiaNode& n) { return has_class_token(n, "app-wrapper-web"); });
  if (a.node != nullptr) {
    // The frame's own search reaches as deep below it as any search does;
    // the list's depth still counts from the document.
    Found b = find_first(*a.node, 0, [](const UiaNode& n) { return has_class_token(n, "two"); });
    if (b.node != nullptr) {
      if (const UiaNode* list = find_densest_message_list(*b.node, a.depth + b.depth).node) {
        return list;
      }
    }
  }
  return find_densest_message_list(*s, 0).node;
}

const UiaNode* find_whatsapp_header_bar(const UiaNode& root, const UiaNode& list) {
  std::vector<const UiaNode*> path;
  if (!path_to(root, list, path)) return nullptr;
  for (std::size_t d = 0; d + 1 < path.size(); ++d) {
    if (d > WHATSAPP_SEARCH_DEPTH - 1) return nullptr;
    const UiaNode& node = *path[d];
    const UiaNode* c = path[d + 1];
    const std::size_t index = static_cast<std::size_t>(c - node.children.data());
    if (index == 0) continue;
    const UiaNode& previous = node.children[index - 1];
    if (count_role(previous, "Button") >= 2 && count_role(previous, "DataItem") == 0) {
      return &previous;
    }
  }
  return nullptr;
}

const UiaNode* find_whatsapp_header_button(const UiaNode& root, const UiaNode& list) {
  const UiaNode* bar = find_whatsapp_header_bar(root, list);
  if (bar == nullptr) return nullptr;
  const UiaNode* widest = nullptr;
  for (const UiaNode& child : bar->children) {
    if (child.role != "Button" || trim_text(child.name).empty()) continue;
    if (widest == nullptr || child.width >= widest->width) widest = &child;
  }
  if (widest == nullptr || !(widest->width > 0)) return nullptr;
  return widest;
}

std::optional<std::string> whatsapp_label_from_header(const UiaNode& header) {
  const std::string name = trim_text(header.name);
  auto label_or_none = [](std::string text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return text;
  };
  const UiaNode* group = nullptr;
  for (const UiaNode& child : header.children) {
    if (child.role == "Group") {
      group = &child;
      break;
    }
  }
  std::string subtitle;
  if (group != nullptr) {
    for (const UiaNode& child : group->children) {
      Found text = find_first(child, 1, [](const UiaNode& n) {
        return n.role == "Text" && !trim_text(n.name).empty();
      });
      if (text.node != nullptr) {
        subtitle = trim_text(text.node->name);
        break;
      }
    }
  }
  if (subtitle.empty()) return label_or_none(name);
  const std::size_t at = name.find(subtitle);
  if (at == std::string::npos) return std::nullopt;
  return label_or_none(trim_text(std::string_view(name).substr(0, at)));
}

std::optional<std::string> read_whatsapp_header_label(Desktop& desktop,
                                                      std::string_view button_name) {
  std::optional<LiveDocument> live = open_live_document(desktop, UiaViews::control_and_raw);
  if (!live) return std::nullopt;
  std::optional<Element> header =
      find_by_name_prefix(desktop, live->client.control_view, live->document, button_name, 0,
                          WHATSAPP_HEADER_SEARCH_BUDGET);
  if (!header) return std::nullopt;
  std::size_t budget = WHATSAPP_HEADER_SNAPSHOT_BUDGET;
  const UiaNode snapshot =
      build_uia_snapshot(desktop, live->client.raw_view, *header, 0, budget, false);
  return whatsapp_label_from_header(snapshot);
}

std::string read_whatsapp_selection(Desktop& desktop) {
  std::optional<LiveDocument> live = open_live_document(desktop, UiaViews::control);
  if (!live) return std::string();
  Result<std::optional<std::string>> selected = read_selected_text(desktop, live->document);
  if (!selected || !selected->has_value()) return std::string();
  return std::move(**selected);
}

ProfileSnapshot snapshot_whatsapp_profile(Desktop& desktop) {
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return WhatsappUiaError{client.error()};
  WindowSearch window = find_whatsapp_window(desktop, client->automation, client->control_view);
  if (!window) return WhatsappUiaError{window.error()};
  if (!window->has_value()) return WhatsappNotRunning{};
  std::optional<Element> document = find_document(desktop, client->control_view, **window);
  if (!document) return NoRootWebArea{};
  std::size_t budget = UIA_NODE_BUDGET;
  return build_uia_snapshot(desktop, client->control_view, *document, 0, budget, false);
}

}  // namespace talvex
