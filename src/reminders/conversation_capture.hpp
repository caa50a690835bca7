#pragma once
// The reminder loop's capture of the conversation the user stays on: read
// it, check it is still in front, keep it when it concerns the user (the
// last 40 messages, own messages marked and named) and remember a
// fingerprint of its content, so that only new or changed content is sent
// to the model. The buffer lives in memory only and belongs to the loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channels/chat_app.hpp"
#include "channels/chat_records.hpp"
#include "os/clock.hpp"

namespace talvex {

inline constexpr std::size_t CAPTURE_MESSAGE_LIMIT = 40;
inline constexpr std::size_t CAPTURE_BUFFER_CAPACITY = 20;

// Only labels diagnostics: the user has just stayed on a conversation, or is
// still on it.
enum class CaptureReason { edge, refresh };

struct CapturedConversation {
  std::string label;  // trimmed, never empty
  ChatApp app = ChatApp::slack;
  std::vector<Message> messages;  // oldest first
  std::optional<std::string> own_name;
  bool always_relevant = false;  // concerns the user whatever the messages say
  bool is_dm = false;

  bool operator==(const CapturedConversation&) const = default;
};

struct CaptureEntry {
  std::string label;
  ChatApp app = ChatApp::slack;
  std::vector<Message> messages;  // prepared: at most 40, own ones marked and named
  std::optional<std::string> own_name;
  bool is_dm = false;
  std::uint64_t fingerprint = 0;
  std::int64_t captured_at = 0;  // unix seconds of the latest capture of this content
  // The content the last successful detection covered.
  std::optional<std::uint64_t> analysed_fingerprint;

  bool changed() const { return analysed_fingerprint != fingerprint; }
  bool operator==(const CaptureEntry&) const = default;
};

// At most 20 entries, one per conversation key; iteration order means nothing.
class CaptureBuffer {
 public:
  CaptureBuffer() = default;
  CaptureBuffer(const CaptureBuffer&) = delete;
  CaptureBuffer& operator=(const CaptureBuffer&) = delete;

 private:
  friend void insert_capture(CaptureBuffer&, CaptureEntry);
  friend std::vector<CaptureEntry> changed_captures(const CaptureBuffer&);
  friend std::vector<CaptureEntry> captures_in_key_set(const CaptureBuffer&,
                                                       const std::set<std::string>&);
  friend void mark_capture_analysed(CaptureBuffer&, std::string_view, std::uint64_t);
  friend std::size_t capture_count(const CaptureBuffer&);

  mutable std::mutex mutex_;
  std::map<std::string, CaptureEntry, std::less<>> entries_;
};

// ---- Keys ----

// The app's name, a colon and the label: "slack:design-team".
std::string format_conversation_key(std::string_view label, ChatApp app);
// The app named before the first colon (the whole text without one),
// exactly a chat app's id (`chat_app_from_id`); none for anything else.
std::optional<ChatApp> parse_conversation_key_app(std::string_view key);

// ---- Preparation (pure) ----

// The whole list up to 40 messages, else its last 40.
std::vector<Message> keep_last_messages(std::vector<Message> messages);

struct AssessedCapture {
  CapturedConversation capture;  // prepared
  bool relevant = false;
};

// Marks and names the own messages, keeps the last 40, names blank authors
// (the display name for own ones, the label for the others) and decides
// whether the conversation concerns the user.
AssessedCapture assess_capture_relevance(CapturedConversation capture);

// The fingerprint of the authors and texts, in order: the message count as
// 64-bit little-endian, then per message author, 0xFF, text, 0xFF; SipHash-1-3
// with the zero key. Times, own flags and reactions take no part.
std::uint64_t capture_fingerprint(std::span<const Message> messages);

CaptureEntry make_capture_snapshot(const CapturedConversation& prepared, std::int64_t captured_at);

CapturedConversation captured_conversation_from_entry(const CaptureEntry& entry);

// ---- The buffer ----

// The same content only moves `captured_at`; other content replaces the
// entry (so it counts as changed). Over 20 entries, one captured longest ago
// leaves.
void insert_capture(CaptureBuffer& buffer, CaptureEntry entry);
// Copies of the entries never analysed or changed since.
std::vector<CaptureEntry> changed_captures(const CaptureBuffer& buffer);
// Copies of the entries whose key is in the set, changed or not.
std::vector<CaptureEntry> captures_in_key_set(const CaptureBuffer& buffer,
                                              const std::set<std::string>& keys);
// Only when the entry still holds the content with this fingerprint:
// content captured after the detection began stays changed.
void mark_capture_analysed(CaptureBuffer& buffer, std::string_view key, std::uint64_t fingerprint);
std::size_t capture_count(const CaptureBuffer& buffer);

// ---- Reading ----

// What one channel read gives a capture: the flags, the own name (the read's,
// else the channel's `self_name`, else for a direct conversation the one
// guessed from its authors), or nothing for a failed or untrusted read or one
// without a label.
std::optional<CapturedConversation> capture_from_read(
    ChatApp app, const ChannelResult<ConversationRead>& read,
    const std::function<std::optional<std::string>()>& channel_self_name);

// Reads the app's conversation with the scope auto through its channel.
std::optional<CapturedConversation> read_capture_blocking(ChatApp app);

// The two blocking steps of a capture, as the loop runs them.
struct CaptureSources {
  std::function<std::optional<CapturedConversation>(ChatApp)> read = read_capture_blocking;
  std::function<std::optional<ConversationKey>()> foreground;  // empty: the process's desktop
};

// Reads the key's app, checks that the key's conversation is still in front
// (a move during the read stores nothing) and stores a relevant capture
// under the key of the read's own label. Never fails.
void capture_conversation(const ConversationKey& key, CaptureReason reason, CaptureBuffer& buffer,
                          os::Clock& clock, const CaptureSources& sources = {});

}  // namespace talvex
