#pragma once
// The one entry of every command call: the origin check, the command table,
// argument decoding by kind, loop and task commands, and the answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/result.hpp"
#include "base/stream.hpp"
#include "channels/chat_records.hpp"
#include "config/config.hpp"
#include "platform/shell.hpp"

namespace talvex::shell {

struct App;

enum class ArgKind {
  text,
  optional_text,
  whole_number,   // 0..2^64-1; a negative or fractional number is refused
  optional_bool,
  messages,
  hotkey,
  config,         // missing keys take their defaults
  channel,        // the page's streaming channel for this call
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

using ArgValue = std::variant<std::monostate, std::string, std::uint64_t, bool,
                              std::vector<Message>, Hotkey, Config, StreamSink<std::string>>;

// The decoded arguments in the table's order; an absent optional is empty.
class Args {
 public:
  explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}
  const std::string& text(std::size_t i) const { return std::get<std::string>(values_[i]); }
  std::optional<std::string> optional_text(std::size_t i) const;
  std::uint64_t number(std::size_t i) const { return std::get<std::uint64_t>(values_[i]); }
  std::optional<bool> optional_bool(std::size_t i) const;
  const std::vector<Message>& messages(std::size_t i) const {
    return std::get<std::vector<Message>>(values_[i]);
  }
  const Hotkey& hotkey(std::size_t i) const { return std::get<Hotkey>(values_[i]); }
  const Config& config(std::size_t i) const { return std::get<Config>(values_[i]); }
  const StreamSink<std::string>& channel(std::size_t i) const {
    return std::get<StreamSink<std::string>>(values_[i]);
  }

 private:
  std::vector<ArgValue> values_;
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason);

// Decodes the argument object's text by the wanted arguments; the first missing or
// ill-typed argument is the error, and text that does not parse is "the
// arguments of `{command}` are not valid JSON: {reason}". Channels are opened
// on the calling page.
Result<Args> decode_args(App& app, const platform::CommandCall& call,
                         std::span<const ArgSpec> wanted);

// "command {} refused: the calling page is not one of the program's own"
std::string foreign_origin_error(std::string_view command);

// The shell's invoke handler: answers whether it knew the command. A call
// from a page outside the program's origin is refused before anything runs.
bool dispatch_command(App& app, platform::CommandCall call);

// The 34 command names, in table order.
std::vector<std::string_view> command_names();

}  // namespace talvex::shell
