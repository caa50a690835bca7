#pragma once
// The reminder loop's analysis pass: every captured conversation whose
// content is new or changed goes to the model for detection, then every
// captured conversation with pending items for reconciliation; the store is
// saved and announced after a phase that changed it. The loop decides when
// a pass runs; this is what one pass does.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "os/clock.hpp"
#include "platform/shell.hpp"
#include "reminders/action_detect.hpp"
#include "reminders/action_items.hpp"
#include "reminders/conversation_capture.hpp"

namespace talvex {

// What the exchanges of one pass use besides the conversation.
struct ExchangeSettings {
  std::string endpoint;  // as configured
  std::string model;     // as chosen
  std::chrono::seconds limit = DETECT_CALL_LIMIT;
  // Where the debug export goes (HOME's log folder); none: no export.
  std::optional<std::filesystem::path> debug_folder;
  // Ends a running exchange at once (the program's end).
  std::stop_token stop{};
};

// Detection of one captured conversation: what it did to the store, or the
// error text of the exchange (the entry then stays changed).
Result<DetectApplied> detect_conversation(ActionItemStore& store, const CaptureEntry& entry,
                                          const ExchangeSettings& settings,
                                          std::int64_t pass_time, os::Clock& clock);

// Reconciliation of one captured conversation: how many changes the store
// took. 0 without pending items (no exchange then) and after a failed one.
std::size_t reconcile_conversation(ActionItemStore& store, const CaptureEntry& entry,
                                   const ExchangeSettings& settings);

struct AnalysisPass {
  const platform::AppHandle& app;  // the configuration, action_items.json, the event
  ActionItemStore& store;
  CaptureBuffer& buffer;
  os::Clock& clock;
  std::optional<std::filesystem::path> debug_folder;
  std::chrono::seconds limit = DETECT_CALL_LIMIT;
  // The program's end: the exchange in flight ends at once and no other
  // begins; what the pass changed until then is saved.
  std::stop_token stop{};
};

struct PassSummary {
  bool model_found = false;
  std::size_t added = 0;
  std::size_t deadlines_moved = 0;
  std::size_t reconciled = 0;
  std::size_t saves = 0;

  bool operator==(const PassSummary&) const = default;
};

// One pass as the loop runs it. A pass whose detection only moved a
// deadline saves as well: otherwise the new deadline would be lost at the
// next restart.
PassSummary run_analysis_pass(const AnalysisPass& pass);

}  // namespace talvex
