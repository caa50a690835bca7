#pragma once
// The plain records every chat channel hands to the rest of the program:
// messages, read / status / insert results, full-thread progress, scopes and
// the channel layer's error. They own their texts and carry no behaviour
// besides their JSON forms, the scope names and the error texts.
//
// JSON: every record is an object with all its keys in field order; an
// absent optional is written as null, never left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "os/result.hpp"

namespace talvex {

struct Reaction {
  std::string emoji;
  std::vector<std::string> reactors;  // names of who reacted, possibly none
  std::uint64_t count = 0;

  bool operator==(const Reaction&) const = default;
};

struct Message {
  std::string author;
  std::string time;  // the app's own time label, empty when it shows none
  std::string text;
  bool is_self = false;  // false also when the reader cannot tell
  std::vector<Reaction> reactions;

  bool operator==(const Message&) const = default;
};

// `auto` is a keyword, hence the trailing underscore on the first value.
enum class Scope { auto_, channel, thread, selected, entire, focused_conversation };

enum class ConversationKind { dm, group };

struct Coverage {
  bool found = false;  // the part the scope asks for was there at all
  std::uint64_t read = 0;
  std::optional<std::uint64_t> total;  // absent when unknown

  bool operator==(const Coverage&) const = default;
};

struct ConversationRead {
  bool trusted = false;  // false: the window was not found, only `note` says why
  std::int32_t pid = 0;  // 0 when not trusted
  std::optional<std::string> conversation;
  std::optional<ConversationKind> kind;
  Scope scope = Scope::auto_;     // the scope actually applied
  std::vector<Message> messages;  // oldest first
  std::string note;
  Coverage coverage;
  std::optional<std::string> currentUser;

  bool operator==(const ConversationRead&) const = default;
};

// What the chat app shows, as far as a status probe can tell.
struct Surface {
  struct Conversation {
    ConversationKind kind;
    bool operator==(const Conversation&) const = default;
  };
  struct Unsupported {
    std::string reason;
    bool operator==(const Unsupported&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };

  std::variant<Conversation, Unsupported, Unknown> value = Unknown{};

  static Surface conversation(ConversationKind kind) { return {Conversation{kind}}; }
  static Surface unsupported(std::string reason) { return {Unsupported{std::move(reason)}}; }
  static Surface unknown() { return {Unknown{}}; }

  bool operator==(const Surface&) const = default;
};

struct ChannelStatus {
  bool trusted = false;
  bool running = false;
  std::optional<std::int32_t> pid;
  Surface surface;
  std::string note;
  std::string settingsUrl;

  bool operator==(const ChannelStatus&) const = default;
};

// The status of every channel without a probe of its own.
ChannelStatus channel_default_status();

// Handed to `insert` as a plain value, never as JSON.
struct InsertOptions {
  bool group = false;
  bool simulator = false;
  Scope scope = Scope::auto_;

  bool operator==(const InsertOptions&) const = default;
};

struct InsertResult {
  bool inserted = false;  // the text stands in the app's message box
  bool copied = false;    // the text is on the clipboard
  std::string note;

  bool operator==(const InsertResult&) const = default;
};

// One progress record of the full-thread read.
struct ReadProgress {
  std::string phase;  // "rewind", "play" or "done"
  std::uint64_t read = 0;
  std::optional<std::uint64_t> total;

  bool operator==(const ReadProgress&) const = default;
};

struct ChannelError {
  enum class Kind { UnknownChannel, UnsupportedScope, NotRunning, NeedsAccessibility, Other };

  Kind kind = Kind::Other;
  // The channel id, the scope text, the app's display name or the free text.
  std::string payload;

  static ChannelError unknown_channel(std::string id) {
    return {Kind::UnknownChannel, std::move(id)};
  }
  static ChannelError unsupported_scope(std::string scope) {
    return {Kind::UnsupportedScope, std::move(scope)};
  }
  static ChannelError not_running(std::string app) { return {Kind::NotRunning, std::move(app)}; }
  static ChannelError needs_accessibility(std::string app) {
    return {Kind::NeedsAccessibility, std::move(app)};
  }
  static ChannelError other(std::string message) { return {Kind::Other, std::move(message)}; }

  bool operator==(const ChannelError&) const = default;
};

// The error's only outward form, the one commands hand to the interface.
std::string channel_error_to_string(const ChannelError& error);

template <class T>
using ChannelResult = Result<T, ChannelError>;

// Exact, case-sensitive names; anything else is UnsupportedScope carrying the
// text unchanged.
ChannelResult<Scope> parse_scope(std::string_view text);
std::string_view scope_name(Scope scope);
std::string_view conversation_kind_name(ConversationKind kind);

// JSON values with keys in field order.
json::Ordered to_json_value(const Reaction& reaction);
json::Ordered to_json_value(const Message& message);
json::Ordered to_json_value(Scope scope);
json::Ordered to_json_value(ConversationKind kind);
json::Ordered to_json_value(const Coverage& coverage);
json::Ordered to_json_value(const ConversationRead& read);
json::Ordered to_json_value(const Surface& surface);
json::Ordered to_json_value(const ChannelStatus& status);
json::Ordered to_json_value(const InsertResult& result);
json::Ordered to_json_value(const ReadProgress& progress);

// Compact texts, as command results and progress messages go out.
std::string serialize_conversation_read(const ConversationRead& read);
std::string serialize_channel_status(const ChannelStatus& status);
std::string serialize_insert_result(const InsertResult& result);
std::string serialize_read_progress(const ReadProgress& progress);

// The read as a generic value whose objects all have their keys in
// ascending byte order. Never fails, whatever bytes the texts hold.
nlohmann::json conversation_read_to_value(const ConversationRead& read);

// Object form (by key, unknown keys skipped) or array form (by position).
// A reaction needs all three fields; a message needs author, time and text,
// is_self and reactions may be left out (array: three to five elements).
json::Read<Reaction> read_reaction(const json::Node& node);
json::Read<Message> read_message(const json::Node& node);
// One bad message fails the whole list.
json::Read<std::vector<Message>> read_messages(const json::Node& node);

}  // namespace talvex
