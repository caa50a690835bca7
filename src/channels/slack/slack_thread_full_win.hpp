#pragma once
// The full-thread read: finds the open Slack thread pane, scrolls through
// it (uia_scroll) with progress records and the generation's cancel test,
// puts the cursor back and answers the whole thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/generation.hpp"
#include "os/result.hpp"
#include "base/stream.hpp"
#include "channels/chat_records.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::size_t THREAD_PANE_SEARCH_BUDGET = 20000;
inline constexpr std::size_t THREAD_PANE_SIBLING_LIMIT = 1000;

// Pre-order over the live tree: the first element with the class token
// "p-view_contents--secondary". Each element visited takes one unit.
std::optional<platform::Element> find_slack_thread_pane(platform::Desktop& desktop,
                                                        const platform::Walker& walker,
                                                        const platform::Element& element,
                                                        std::size_t depth, std::size_t& budget);

// Unattributed messages take the author before them; those before any
// author go.
std::vector<Message> fill_missing_slack_authors(std::vector<Message> messages);

// "Read {} of {} messages — …" when fewer than the total were read.
std::optional<std::string> slack_partial_thread_note(std::uint64_t read, std::uint64_t total);

// Stops at the first pass after `counter` moved off `generation`, and then
// still answers what it collected. Setup failures come before the cursor is
// touched and before any progress record.
Result<ConversationRead> read_slack_thread_full(platform::Desktop& desktop,
                                                os::Clock& clock, std::uint64_t generation,
                                                std::shared_ptr<const GenerationCounter> counter,
                                                const StreamSink<ReadProgress>& progress);
// On the process's desktop and clock, as the shell calls it.
Result<ConversationRead> read_slack_thread_full(std::uint64_t generation,
                                                std::shared_ptr<const GenerationCounter> counter,
                                                const StreamSink<ReadProgress>& progress);

}  // namespace talvex
