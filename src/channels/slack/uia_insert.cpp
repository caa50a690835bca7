#include "channels/slack/uia_insert.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "channels/insert_tiers.hpp"
#include "channels/slack/slack_window_finder.hpp"
#include "channels/uia.hpp"

namespace talvex {

namespace {

using platform::Desktop;
using platform::Element;
using platform::Property;

// Slack's class tokens, compared exactly against the white-space separated
// tokens of a class name. The read side knows them too.
constexpr std::string_view MESSAGE_BOX_TOKEN = "c-texty_input_unstyled";
struct ContextToken {
  std::string_view token;
  std::string_view context;
};
// Checked in this order.
constexpr ContextToken CONTEXT_TOKENS[] = {
    {"p-view_contents--secondary", "thread"},
    {"p-threads_footer__input", "thread"},
    {"p-view_contents--primary", "channel"},
    {"p-workspace__input", "channel"},
};

constexpr std::string_view THREAD_NAME_PREFIX = "Reply";
constexpr std::string_view CHANNEL_NAME_PREFIX = "Message to";

std::optional<std::string> read_property(Desktop& desktop, const Element& element, Property p) {
  const platform::CachedProperties& cached = element.cached();
  if (cached.fetched.has(p)) {
    const std::optional<std::u16string>& value =
        p == Property::name ? cached.name : cached.class_name;
    if (!value) return std::nullopt;
    return unicode::from_utf16(*value);
  }
  Result<std::u16string> live = p == Property::name ? desktop.name(element) : desktop.class_name(element);
  if (!live) return std::nullopt;
  return unicode::from_utf16(*live);
}

bool thread_scope(std::string_view scope) { return scope == "selected" || scope == "thread"; }

std::string trim_start(std::string_view text) {
  const std::u16string wide = unicode::to_utf16(text);
  std::size_t start = 0;
  while (start < wide.size() && unicode::is_white_space(wide[start])) ++start;
  return unicode::from_utf16(std::u16string_view(wide).substr(start));
}

bool contains_text(std::string_view read_back, std::string_view text) {
  return read_back.find(text) != std::string_view::npos;
}

void focus_failed(const std::string& reason) {
  // Straight to standard error: the paste still goes on, and the line helps
  // when it lands nowhere.
  std::fputs(fmt::format("[uia/slack] composer set_focus failed ({}) — relying on Slack's focus\n",
                         reason)
                 .c_str(),
             stderr);
}

}  // namespace

void collect_slack_composers(Desktop& desktop, const platform::Walker& walker,
                             const Element& element, const std::optional<std::string>& inherited,
                             std::size_t depth, std::vector<SlackComposerCandidate>& out) {
  std::optional<std::string> context = inherited;
  bool is_box = false;
  if (std::optional<std::string> cls = read_property(desktop, element, Property::class_name)) {
    for (const ContextToken& mark : CONTEXT_TOKENS) {
      if (has_class_token(*cls, mark.token)) {
        context = std::string(mark.context);
        break;
      }
    }
    is_box = has_class_token(*cls, MESSAGE_BOX_TOKEN);
  }
  if (is_box) {
    out.push_back({read_property(desktop, element, Property::name).value_or(std::string()),
                   element, context});
    return;
  }
  if (depth > 199) return;
  constexpr platform::PropertySet fetch = Property::class_name | Property::name;
  platform::Step child = desktop.first_child(walker, element, fetch);
  while (child && child->has_value()) {
    collect_slack_composers(desktop, walker, **child, context, depth + 1, out);
    child = desktop.next_sibling(walker, **child, fetch);
  }
}

std::size_t choose_slack_composer(const std::vector<SlackComposerCandidate>& candidates,
                                  std::string_view scope) {
  const bool thread = thread_scope(scope);
  const std::string_view wanted = thread ? "thread" : "channel";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].context == wanted) return i;
  }
  const auto name_starts = [&](std::size_t i, std::string_view prefix) {
    return std::string_view(trim_start(candidates[i].name)).starts_with(prefix);
  };
  if (thread || scope == "channel") {
    const std::string_view prefix = thread ? THREAD_NAME_PREFIX : CHANNEL_NAME_PREFIX;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (name_starts(i, prefix)) return i;
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (name_starts(i, CHANNEL_NAME_PREFIX) || name_starts(i, THREAD_NAME_PREFIX)) return i;
  }
  return thread ? candidates.size() - 1 : 0;
}

Result<InsertResult> slack_clipboard_fallback(Desktop& desktop, std::string_view text,
                                              std::string_view reason) {
  return clipboard_fallback(desktop, text, reason);
}

Result<InsertResult> insert_into_slack(Desktop& desktop, os::Clock& clock,
                                       std::string_view text, std::string_view scope) {
  // Setting an empty value would clear the user's draft.
  if (unicode::trim_white_space(text).empty()) return fail(std::string(NOTHING_TO_INSERT));
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return fail(std::move(client).error());
  WindowSearch window = find_slack_window(desktop, client->automation, client->control_view);
  if (!window) return fail(std::move(window).error());
  if (!window->has_value()) return fail(std::string(SLACK_INSERT_NOT_RUNNING));

  std::vector<SlackComposerCandidate> candidates;
  collect_slack_composers(desktop, client->control_view, **window, std::nullopt, 0, candidates);
  if (candidates.empty()) return slack_clipboard_fallback(desktop, text, SLACK_NO_MESSAGE_BOX);
  const Element& box = candidates[choose_slack_composer(candidates, scope)].element;

  switch (set_and_verify(desktop, clock, client->control_view, box, text, contains_text)) {
    case ValueTier::verified:
      return InsertResult{.inserted = true, .copied = false, .note = ""};
    case ValueTier::restore_failed:
      // The box may hold the text already: a paste could double it.
      return slack_clipboard_fallback(desktop, text, "Couldn't paste into Slack");
    case ValueTier::untouched:
    case ValueTier::restored:
      break;
  }
  return paste_into_app(desktop, clock, **window, box, text,
                        PasteApp{.name = "Slack", .focus_failed = focus_failed});
}

}  // namespace talvex
