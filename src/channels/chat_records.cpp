#include "channels/chat_records.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "base/echo.hpp"

namespace talvex {

namespace {

constexpr std::array<std::string_view, 6> SCOPE_NAMES = {
    "auto", "channel", "thread", "selected", "entire", "focused_conversation"};

constexpr std::array<std::string_view, 5> MESSAGE_FIELDS = {"author", "time", "text", "is_self",
                                                            "reactions"};
enum MessageField : std::size_t { AUTHOR, TIME, TEXT, IS_SELF, REACTIONS };

constexpr std::array<std::string_view, 3> REACTION_FIELDS = {"emoji", "reactors", "count"};
enum ReactionField : std::size_t { EMOJI, REACTORS, COUNT };

}  // namespace

ChannelStatus channel_default_status() {
  return ChannelStatus{.trusted = true,
                       .running = true,
                       .pid = std::nullopt,
                       .surface = Surface::unknown(),
                       .note = {},
                       .settingsUrl = {}};
}

std::string channel_error_to_string(const ChannelError& error) {
  switch (error.kind) {
    case ChannelError::Kind::UnknownChannel:
      return fmt::format("Unknown channel: {}", echo(error.payload));
    case ChannelError::Kind::UnsupportedScope:
      return fmt::format("Unsupported scope: {}", echo(error.payload));
    case ChannelError::Kind::NotRunning:
      return fmt::format("{} isn't running, or its window couldn't be found.", error.payload);
    case ChannelError::Kind::NeedsAccessibility:
      return fmt::format("{} needs Accessibility permission.", error.payload);
    case ChannelError::Kind::Other:
      break;
  }
  return error.payload;
}

ChannelResult<Scope> parse_scope(std::string_view text) {
  for (std::size_t i = 0; i < SCOPE_NAMES.size(); ++i) {
    if (SCOPE_NAMES[i] == text) return static_cast<Scope>(i);
  }
  return fail(ChannelError::unsupported_scope(std::string(text)));
}

std::string_view scope_name(Scope scope) { return SCOPE_NAMES[static_cast<std::size_t>(scope)]; }

std::string_view conversation_kind_name(ConversationKind kind) {
  return kind == ConversationKind::dm ? "dm" : "group";
}

json::Ordered to_json_value(const Reaction& reaction) {
  return json::Ordered{
      {"emoji", reaction.emoji}, {"reactors", reaction.reactors}, {"count", reaction.count}};
}

json::Ordered to_json_value(const Message& message) {
  json::Ordered reactions = json::Ordered::array();
  for (const Reaction& reaction : message.reactions) reactions.push_back(to_json_value(reaction));
  return json::Ordered{{"author", message.author},
                       {"time", message.time},
                       {"text", message.text},
                       {"is_self", message.is_self},
                       {"reactions", std::move(reactions)}};
}

json::Ordered to_json_value(Scope scope) { return std::string(scope_name(scope)); }

json::Ordered to_json_value(ConversationKind kind) {
  return std::string(conversation_kind_name(kind));
}

json::Ordered to_json_value(const Coverage& coverage) {
  return json::Ordered{{"found", coverage.found},
                       {"read", coverage.read},
                       {"total", json::nullable(coverage.total)}};
}

json::Ordered to_json_value(const ConversationRead& read) {
  auto kind = [](ConversationKind k) { return to_json_value(k); };
  json::Ordered messages = json::Ordered::array();
  for (const Message& message : read.messages) messages.push_back(to_json_value(message));
  return json::Ordered{{"trusted", read.trusted},
                       {"pid", read.pid},
                       {"conversation", json::nullable(read.conversation)},
                       {"kind", json::nullable(read.kind, kind)},
                       {"scope", to_json_value(read.scope)},
                       {"messages", std::move(messages)},
                       {"note", read.note},
                       {"coverage", to_json_value(read.coverage)},
                       {"currentUser", json::nullable(read.currentUser)}};
}

json::Ordered to_json_value(const Surface& surface) {
  if (const auto* conversation = std::get_if<Surface::Conversation>(&surface.value)) {
    return json::Ordered{{"conversation", {{"kind", to_json_value(conversation->kind)}}}};
  }
  if (const auto* unsupported = std::get_if<Surface::Unsupported>(&surface.value)) {
    return json::Ordered{{"unsupported", unsupported->reason}};
  }
  return "unknown";
}

json::Ordered to_json_value(const ChannelStatus& status) {
  return json::Ordered{{"trusted", status.trusted},
                       {"running", status.running},
                       {"pid", json::nullable(status.pid)},
                       {"surface", to_json_value(status.surface)},
                       {"note", status.note},
                       {"settingsUrl", status.settingsUrl}};
}

json::Ordered to_json_value(const InsertResult& result) {
  return json::Ordered{
      {"inserted", result.inserted}, {"copied", result.copied}, {"note", result.note}};
}

json::Ordered to_json_value(const ReadProgress& progress) {
  return json::Ordered{{"phase", progress.phase},
                       {"read", progress.read},
                       {"total", json::nullable(progress.total)}};
}

std::string serialize_conversation_read(const ConversationRead& read) {
  return json::to_compact(to_json_value(read));
}

std::string serialize_channel_status(const ChannelStatus& status) {
  return json::to_compact(to_json_value(status));
}

std::string serialize_insert_result(const InsertResult& result) {
  return json::to_compact(to_json_value(result));
}

std::string serialize_read_progress(const ReadProgress& progress) {
  return json::to_compact(to_json_value(progress));
}

nlohmann::json conversation_read_to_value(const ConversationRead& read) {
  // nlohmann::json keeps object keys in a std::map, so the conversion sorts
  // every level; it copies string bytes as they are and cannot throw on them.
  return nlohmann::json(to_json_value(read));
}

json::Read<Reaction> read_reaction(const json::Node& node) {
  Reaction reaction;
  json::Record r(node, "struct Reaction", REACTION_FIELDS);
  r.required(EMOJI, reaction.emoji, json::read_string);
  r.required(REACTORS, reaction.reactors, json::read_string_list);
  r.required(COUNT, reaction.count, json::read_u64);
  return r.finish(std::move(reaction));
}

json::Read<Message> read_message(const json::Node& node) {
  Message message;
  json::Record r(node, "struct Message", MESSAGE_FIELDS);
  r.required(AUTHOR, message.author, json::read_string);
  r.required(TIME, message.time, json::read_string);
  r.required(TEXT, message.text, json::read_string);
  r.optional(IS_SELF, message.is_self, json::read_bool);
  r.optional(REACTIONS, message.reactions, json::list_of<Reaction>(read_reaction));
  return r.finish(std::move(message));
}

json::Read<std::vector<Message>> read_messages(const json::Node& node) {
  return json::read_list_of<Message>(node, read_message);
}

}  // namespace talvex
