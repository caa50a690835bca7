#include "channels/slack/slack_thread_full_win.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/unicode.hpp"
#include "channels/slack/slack_parse.hpp"
#include "channels/slack/slack_window_finder.hpp"
#include "channels/slack/uia_scroll.hpp"
#include "channels/uia.hpp"

namespace talvex {

namespace {

constexpr std::string_view UIA_UNAVAILABLE = "Windows UI Automation is unavailable.";
constexpr std::string_view NOT_RUNNING =
    "Slack isn't running (or its window is hidden) — open Slack and try again.";
constexpr std::string_view NO_THREAD = "No Slack thread is open — open the thread and try again.";
constexpr std::string_view OFF_SCREEN =
    "The Slack thread pane is off-screen — move the Slack window fully on-screen and try again.";
constexpr std::string_view PANE_CLASS = "p-view_contents--secondary";

std::optional<std::string> class_name_of(platform::Desktop& desktop,
                                         const platform::Element& element) {
  const platform::CachedProperties& cached = element.cached();
  std::optional<std::u16string> text;
  if (cached.fetched.has(platform::Property::class_name)) {
    text = cached.class_name;
  } else if (Result<std::u16string> live = desktop.class_name(element)) {
    text = *live;
  }
  if (!text) return std::nullopt;
  return unicode::from_utf16(*text);
}

std::optional<std::string> window_name_of(platform::Desktop& desktop,
                                          const platform::Element& window) {
  const platform::CachedProperties& cached = window.cached();
  if (cached.fetched.has(platform::Property::name)) {
    if (!cached.name) return std::nullopt;
    return unicode::from_utf16(*cached.name);
  }
  Result<std::u16string> live = desktop.name(window);
  if (!live) return std::nullopt;
  return unicode::from_utf16(*live);
}

// A sink that throws loses only its record; the read goes on.
void send(const StreamSink<ReadProgress>& progress, ReadProgress record) {
  if (!progress) return;
  try {
    progress(record);
  } catch (...) {
  }
}

std::int32_t midpoint(std::int32_t low, std::int32_t high) {
  // In 64 bits so that extreme edges cannot overflow; the half rounds
  // toward zero.
  const std::int64_t span = std::int64_t{high} - low;
  return static_cast<std::int32_t>(low + span / 2);
}

}  // namespace

std::optional<platform::Element> find_slack_thread_pane(platform::Desktop& desktop,
                                                        const platform::Walker& walker,
                                                        const platform::Element& element,
                                                        std::size_t depth, std::size_t& budget) {
  if (budget == 0) return std::nullopt;
  --budget;
  if (std::optional<std::string> classes = class_name_of(desktop, element)) {
    if (has_class_token(*classes, PANE_CLASS)) return element;
  }
  if (depth >= UIA_DEPTH_LIMIT) return std::nullopt;
  platform::Step step = desktop.first_child(walker, element, platform::Property::class_name);
  std::size_t children = 0;
  while (step && step->has_value()) {
    if (budget == 0 || children == THREAD_PANE_SIBLING_LIMIT) return std::nullopt;
    ++children;
    const platform::Element child = **step;
    if (auto hit = find_slack_thread_pane(desktop, walker, child, depth + 1, budget)) return hit;
    step = desktop.next_sibling(walker, child, platform::Property::class_name);
  }
  return std::nullopt;
}

std::vector<Message> fill_missing_slack_authors(std::vector<Message> messages) {
  std::vector<Message> filled;
  filled.reserve(messages.size());
  std::string carried;
  for (Message& message : messages) {
    if (!message.author.empty()) {
      carried = message.author;
    } else if (carried.empty()) {
      continue;
    } else {
      message.author = carried;
    }
    filled.push_back(std::move(message));
  }
  return filled;
}

std::optional<std::string> slack_partial_thread_note(std::uint64_t read, std::uint64_t total) {
  if (read >= total) return std::nullopt;
  return fmt::format(
      "Read {} of {} messages — scroll the Slack thread (up for older, down for newer) to load "
      "the rest, then Read again.",
      read, total);
}

Result<ConversationRead> read_slack_thread_full(platform::Desktop& desktop,
                                                os::Clock& clock, std::uint64_t generation,
                                                std::shared_ptr<const GenerationCounter> counter,
                                                const StreamSink<ReadProgress>& progress) {
  Result<UiaClient> client = open_uia_client(desktop);
  if (!client) return fail(std::string(UIA_UNAVAILABLE));
  WindowSearch found = find_slack_window(desktop, client->automation, client->control_view);
  if (!found || !found->has_value()) return fail(std::string(NOT_RUNNING));
  const platform::Element window = **found;

  const std::int32_t pid = uia_process_id(desktop, window);
  std::optional<std::string> label;
  if (std::optional<std::string> title = window_name_of(desktop, window)) {
    label = slack_title_label(*title);
  }

  std::size_t search_budget = THREAD_PANE_SEARCH_BUDGET;
  std::optional<platform::Element> pane =
      find_slack_thread_pane(desktop, client->control_view, window, 0, search_budget);
  if (!pane) return fail(std::string(NO_THREAD));

  Result<platform::Rect> rect = desktop.bounding_rect(*pane);
  if (!rect || rect->left >= rect->right || rect->top >= rect->bottom) {
    return fail(std::string(OFF_SCREEN));
  }

  std::size_t snapshot_budget = UIA_NODE_BUDGET;
  const UiaNode pane_snapshot =
      build_uia_snapshot(desktop, client->control_view, *pane, 0, snapshot_budget, false);
  std::size_t count_budget = SLACK_REPLY_COUNT_BUDGET;
  const std::optional<std::uint64_t> total = find_slack_reply_count(pane_snapshot, 0, count_budget);

  ThreadScrollTarget target;
  target.automation = client->automation;
  target.walker = client->control_view;
  target.pane = *pane;
  target.centre = {midpoint(rect->left, rect->right), midpoint(rect->top, rect->bottom)};
  // Unreadable: no window can be shown to lie under the pane, so nothing
  // is scrolled.
  Result<platform::WindowHandle> handle = desktop.native_window_handle(window);
  target.slack_window = handle ? *handle : platform::WindowHandle{0};

  ConversationRead read;
  {
    CursorGuard cursor(desktop);
    const ScrollProgress on_pass = [&](std::string_view phase, std::uint64_t count,
                                       std::optional<std::uint64_t> expected) {
      send(progress, ReadProgress{std::string(phase), count, expected});
    };
    const CancelTest stale = [&] { return counter != nullptr && counter->is_stale(generation); };
    std::vector<Message> messages = fill_missing_slack_authors(
        scroll_collect_thread(desktop, clock, target, total, on_pass, stale));

    read.trusted = true;
    read.pid = pid;
    read.conversation = std::move(label);
    read.scope = Scope::thread;
    if (total) read.note = slack_partial_thread_note(messages.size(), *total).value_or("");
    read.coverage = {.found = true, .read = messages.size(), .total = total};
    read.messages = std::move(messages);
    send(progress, ReadProgress{"done", read.coverage.read, total});
  }  // the cursor goes back here
  return read;
}

Result<ConversationRead> read_slack_thread_full(std::uint64_t generation,
                                                std::shared_ptr<const GenerationCounter> counter,
                                                const StreamSink<ReadProgress>& progress) {
  return read_slack_thread_full(platform::process_desktop(), os::process_clock(),
                                generation, std::move(counter), progress);
}

}  // namespace talvex
