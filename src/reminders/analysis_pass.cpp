#include "reminders/analysis_pass.hpp"

#include <chrono>

#include "ai/ai.hpp"
#include "ai/ai_transcript.hpp"
#include "base/log.hpp"
#include "config/config_store.hpp"
#include "reminders/action_items_file.hpp"
#include "reminders/detect_debug.hpp"

namespace talvex {
namespace {

std::int64_t unix_seconds_now(os::Clock& clock) {
  const auto since_epoch = clock.unix_now().time_since_epoch();
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

struct Conversation {
  std::string key;
  std::vector<ActionItem> tracked;  // pending, in store order, from a fresh snapshot
  std::string own_name;
  std::string transcript;
  std::optional<ClockTime> reference;
  bool is_dm = false;
};

Conversation prepare(const ActionItemStore& store, const CaptureEntry& entry) {
  const CapturedConversation conversation = captured_conversation_from_entry(entry);
  Conversation out;
  out.key = format_conversation_key(entry.label, entry.app);
  out.tracked = retain_items_of_conversation(pending_action_items(store), out.key);
  out.own_name = conversation.own_name.value_or("");
  out.transcript = format_transcript(conversation.messages, DETECTION_TRANSCRIPT);
  out.reference = conversation_reference_time(conversation.messages);
  out.is_dm = conversation.is_dm;
  return out;
}

}  // namespace

Result<DetectApplied> detect_conversation(ActionItemStore& store, const CaptureEntry& entry,
                                          const ExchangeSettings& settings,
                                          std::int64_t pass_time, os::Clock& clock) {
  const Conversation c = prepare(store, entry);
  const std::vector<ai::ChatMessage> request =
      build_detect_messages(c.transcript, c.own_name, c.is_dm, c.tracked);
  const Result<std::string> reply =
      complete_with_timeout(settings.endpoint, settings.model, request, settings.limit, settings.stop);
  DetectExchange exchange{.model = settings.model,
                          .endpoint = settings.endpoint,
                          .transcript = c.transcript,
                          .messages = request,
                          .result = &reply,
                          .tasks = {}};
  if (!reply) {
    export_detect_debug(settings.debug_folder, clock, exchange);
    return fail(reply.error());
  }
  const std::vector<DetectedTask> tasks = parse_detect_reply(*reply, c.own_name, c.reference);
  exchange.tasks = tasks;
  export_detect_debug(settings.debug_folder, clock, exchange);
  return apply_detected_tasks(store, c.key, c.tracked, tasks, pass_time);
}

std::size_t reconcile_conversation(ActionItemStore& store, const CaptureEntry& entry,
                                   const ExchangeSettings& settings) {
  const Conversation c = prepare(store, entry);
  if (c.tracked.empty()) return 0;
  std::vector<ActionItem> tasks = c.tracked;
  for (ActionItem& done : recent_done_items(store, c.key)) tasks.push_back(std::move(done));

  const Result<std::string> reply =
      complete_with_timeout(settings.endpoint, settings.model,
                            build_reconcile_messages(c.transcript, c.own_name, tasks),
                            settings.limit, settings.stop);
  if (!reply) return 0;
  std::size_t applied = 0;
  for (const TrackedChange& change : parse_reconcile_reply(*reply, tasks, c.reference)) {
    if (apply_tracked_change(store, change)) ++applied;
  }
  return applied;
}

PassSummary run_analysis_pass(const AnalysisPass& pass) {
  PassSummary summary;
  const std::int64_t pass_time = unix_seconds_now(pass.clock);
  const std::vector<CaptureEntry> changed = changed_captures(pass.buffer);
  const Config config = load_app_config(pass.app);
  const ai::BackendHealth health = ai::probe_backend(config.endpoint);
  const std::optional<std::string> model = choose_detect_model(config.model, health.models);
  if (!model) {
    log::warn(REMINDER_LOOP_LOG_TARGET,
              "[reminder] detect skipped — no model configured and backend at {} lists none",
              config.endpoint);
    return summary;
  }
  summary.model_found = true;
  const ExchangeSettings settings{.endpoint = config.endpoint,
                                  .model = *model,
                                  .limit = pass.limit,
                                  .debug_folder = pass.debug_folder,
                                  .stop = pass.stop};

  for (const CaptureEntry& entry : changed) {
    if (pass.stop.stop_requested()) break;
    const std::string key = format_conversation_key(entry.label, entry.app);
    Result<DetectApplied> detected =
        detect_conversation(pass.store, entry, settings, pass_time, pass.clock);
    if (!detected) {
      log::warn(REMINDER_LOOP_LOG_TARGET, "[reminder] detect skipped — AI backend error: {}",
                detected.error());
      log::warn(REMINDER_LOOP_LOG_TARGET, "[reminder] detect conv={} failed — will retry next pass",
                key);
      continue;
    }
    mark_capture_analysed(pass.buffer, key, entry.fingerprint);
    summary.added += detected->added;
    summary.deadlines_moved += detected->deadlines_moved;
  }
  if (summary.added > 0 || summary.deadlines_moved > 0) {
    persist_action_items(pass.app, pass.store);
    ++summary.saves;
  }

  const std::set<std::string> keys = collect_tracked_conversation_keys(pending_action_items(pass.store));
  for (const CaptureEntry& entry : captures_in_key_set(pass.buffer, keys)) {
    if (pass.stop.stop_requested()) break;
    summary.reconciled += reconcile_conversation(pass.store, entry, settings);
  }
  if (summary.reconciled > 0) {
    persist_action_items(pass.app, pass.store);
    ++summary.saves;
  }
  return summary;
}

}  // namespace talvex
