#include "reminders/conversation_capture.hpp"

#include <algorithm>
#include <chrono>

#include "base/unicode.hpp"
#include "channels/registry.hpp"
#include "channels/reminder_identity.hpp"
#include "reminders/siphash.hpp"

namespace talvex {
namespace {

constexpr std::string_view DM_LABEL_MARK = "(DM)";

bool message_concerns_user(const Message& message, const std::optional<std::string>& own_name) {
  return message.is_self || mentions_everybody(message.text) ||
         mentions_own_name(message.text, own_name);
}

}  // namespace

std::string format_conversation_key(std::string_view label, ChatApp app) {
  std::string key(chat_app_name(app));
  key += ':';
  key += label;
  return key;
}

std::optional<ChatApp> parse_conversation_key_app(std::string_view key) {
  return chat_app_from_id(key.substr(0, key.find(':')));
}

std::vector<Message> keep_last_messages(std::vector<Message> messages) {
  if (messages.size() > CAPTURE_MESSAGE_LIMIT) {
    messages.erase(messages.begin(),
                   messages.begin() + static_cast<std::ptrdiff_t>(messages.size() -
                                                                  CAPTURE_MESSAGE_LIMIT));
  }
  return messages;
}

AssessedCapture assess_capture_relevance(CapturedConversation capture) {
  mark_own_messages(capture.messages, capture.own_name);
  capture.messages = keep_last_messages(std::move(capture.messages));

  bool relevant = capture.always_relevant;
  if (!relevant) {
    relevant = std::any_of(capture.messages.begin(), capture.messages.end(),
                           [&](const Message& m) { return message_concerns_user(m, capture.own_name); });
  }

  const std::string display = capture_display_name(capture.own_name);
  for (Message& message : capture.messages) {
    if (message.is_self) {
      message.author = display;
    } else if (unicode::trim_white_space(message.author).empty()) {
      message.author = capture.label;
    }
  }
  capture.own_name = display;
  return {std::move(capture), relevant};
}

std::uint64_t capture_fingerprint(std::span<const Message> messages) {
  SipHasher13 hasher;
  hasher.write_u64_le(static_cast<std::uint64_t>(messages.size()));
  for (const Message& message : messages) {
    hasher.write(message.author);
    hasher.write_u8(0xFF);
    hasher.write(message.text);
    hasher.write_u8(0xFF);
  }
  return hasher.finish();
}

CaptureEntry make_capture_snapshot(const CapturedConversation& prepared,
                                   std::int64_t captured_at) {
  return CaptureEntry{.label = prepared.label,
                      .app = prepared.app,
                      .messages = prepared.messages,
                      .own_name = prepared.own_name,
                      .is_dm = prepared.is_dm,
                      .fingerprint = capture_fingerprint(prepared.messages),
                      .captured_at = captured_at,
                      .analysed_fingerprint = std::nullopt};
}

CapturedConversation captured_conversation_from_entry(const CaptureEntry& entry) {
  return CapturedConversation{.label = entry.label,
                              .app = entry.app,
                              .messages = entry.messages,
                              .own_name = entry.own_name,
                              .always_relevant = true,
                              .is_dm = entry.is_dm};
}

void insert_capture(CaptureBuffer& buffer, CaptureEntry entry) {
  std::string key = format_conversation_key(entry.label, entry.app);
  std::lock_guard lock(buffer.mutex_);
  auto found = buffer.entries_.find(key);
  if (found != buffer.entries_.end() && found->second.fingerprint == entry.fingerprint) {
    found->second.captured_at = entry.captured_at;
    return;
  }
  buffer.entries_.insert_or_assign(std::move(key), std::move(entry));
  if (buffer.entries_.size() > CAPTURE_BUFFER_CAPACITY) {
    auto oldest = std::min_element(
        buffer.entries_.begin(), buffer.entries_.end(), [](const auto& a, const auto& b) {
          return a.second.captured_at < b.second.captured_at;
        });
    buffer.entries_.erase(oldest);
  }
}

std::vector<CaptureEntry> changed_captures(const CaptureBuffer& buffer) {
  std::vector<CaptureEntry> out;
  std::lock_guard lock(buffer.mutex_);
  for (const auto& [key, entry] : buffer.entries_) {
    if (entry.changed()) out.push_back(entry);
  }
  return out;
}

std::vector<CaptureEntry> captures_in_key_set(const CaptureBuffer& buffer,
                                              const std::set<std::string>& keys) {
  std::vector<CaptureEntry> out;
  std::lock_guard lock(buffer.mutex_);
  for (const auto& [key, entry] : buffer.entries_) {
    if (keys.contains(key)) out.push_back(entry);
  }
  return out;
}

void mark_capture_analysed(CaptureBuffer& buffer, std::string_view key,
                           std::uint64_t fingerprint) {
  std::lock_guard lock(buffer.mutex_);
  auto found = buffer.entries_.find(key);
  if (found != buffer.entries_.end() && found->second.fingerprint == fingerprint) {
    found->second.analysed_fingerprint = fingerprint;
  }
}

std::size_t capture_count(const CaptureBuffer& buffer) {
  std::lock_guard lock(buffer.mutex_);
  return buffer.entries_.size();
}

std::optional<CapturedConversation> capture_from_read(
    ChatApp app, const ChannelResult<ConversationRead>& read,
    const std::function<std::optional<std::string>()>& channel_self_name) {
  if (!read) return std::nullopt;
  const ConversationRead& r = *read;

  bool is_dm = false;
  bool always_relevant = true;
  if (app == ChatApp::slack) {
    is_dm = r.conversation && r.conversation->find(DM_LABEL_MARK) != std::string::npos;
    always_relevant = is_dm;
  } else {
    is_dm = r.kind == ConversationKind::dm;
  }

  std::optional<std::string> own_name = r.currentUser;
  if (!own_name && channel_self_name) own_name = channel_self_name();
  if (!own_name && is_dm) own_name = infer_dm_self_name(r.conversation, r.messages);

  // Untrusted (accessibility missing) or no label from the window title.
  if (!r.trusted || !r.conversation) return std::nullopt;
  std::string label = unicode::trim_white_space(*r.conversation);
  if (label.empty()) return std::nullopt;

  return CapturedConversation{.label = std::move(label),
                              .app = app,
                              .messages = r.messages,
                              .own_name = std::move(own_name),
                              .always_relevant = always_relevant,
                              .is_dm = is_dm};
}

std::optional<CapturedConversation> read_capture_blocking(ChatApp app) {
  const Channel& channel = channel_for_app(app);
  return capture_from_read(app, channel.read(Scope::auto_),
                           [&channel] { return channel.self_name(); });
}

void capture_conversation(const ConversationKey& key, CaptureReason /*reason*/,
                          CaptureBuffer& buffer, os::Clock& clock,
                          const CaptureSources& sources) {
  std::optional<CapturedConversation> read =
      sources.read ? sources.read(key.app) : read_capture_blocking(key.app);
  const std::optional<ConversationKey> now_in_front =
      sources.foreground ? sources.foreground() : detect_foreground_conversation();
  // The user moved away during the read: what was read may be another
  // conversation's.
  if (!now_in_front || *now_in_front != key) return;
  if (!read) return;

  AssessedCapture assessed = assess_capture_relevance(std::move(*read));
  if (!assessed.relevant) return;

  const auto since_epoch = clock.unix_now().time_since_epoch();
  const std::int64_t now =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  insert_capture(buffer, make_capture_snapshot(assessed.capture, now));
}

}  // namespace talvex
