#pragma once
// Puts a reply into Slack Desktop's message box. With a thread open Slack
// shows two boxes, so every box in the window is collected and the one that
// fits the scope is chosen; then the box's value is set and checked, else
// Slack is brought to the front and the text pasted, else it is left on the
// clipboard with a note.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "channels/chat_records.hpp"
#include "os/clock.hpp"
#include "platform/desktop.hpp"

namespace talvex {

inline constexpr std::string_view SLACK_INSERT_NOT_RUNNING =
    "Slack isn't running, or its window couldn't be found. Open Slack Desktop and focus a "
    "conversation, then try again.";
inline constexpr std::string_view SLACK_NO_MESSAGE_BOX = "Couldn't find Slack's message box";

struct SlackComposerCandidate {
  std::string name;  // empty when unreadable
  platform::Element element;
  std::optional<std::string> context;  // "thread" or "channel", from the nearest marked ancestor
};

// A blank text (after trimming) fails with "Nothing to insert — the draft
// was empty." and touches nothing; any other text is inserted unchanged.
Result<InsertResult> insert_into_slack(platform::Desktop& desktop, os::Clock& clock,
                                       std::string_view text, std::string_view scope);

// A pre-order walk of the live tree; a message box is not looked into.
void collect_slack_composers(platform::Desktop& desktop, const platform::Walker& walker,
                             const platform::Element& element,
                             const std::optional<std::string>& context, std::size_t depth,
                             std::vector<SlackComposerCandidate>& out);

// The index of the box that fits the scope name; the list is not empty.
std::size_t choose_slack_composer(const std::vector<SlackComposerCandidate>& candidates,
                                  std::string_view scope);

Result<InsertResult> slack_clipboard_fallback(platform::Desktop& desktop, std::string_view text,
                                              std::string_view reason);

}  // namespace talvex
