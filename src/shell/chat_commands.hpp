#pragma once
// The commands that wait on the chat apps or the model server: each builds
// one work item from owned copies of its arguments, runs it on the task the
// dispatcher started, and answers the result's JSON text or the failure's
// text unchanged. A work item that throws answers "{name} join error: {}".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/generation.hpp"
#include "os/result.hpp"
#include "base/stream.hpp"
#include "platform/shell.hpp"

namespace talvex::shell {

struct App;

// "{name} join error: {}" with the reason, when the work item did not end
// normally; otherwise what it answered.
Result<std::string> run_work_item(std::string_view name,
                                  const std::function<Result<std::string>()>& work);

// A `ConversationRead`, cut to today for a read reported as "channel";
// "Unknown channel: {}", "Unsupported scope: {}" or the channel's text.
Result<std::string> read_conversation_blocking(std::string source, std::string scope);

// An `InsertResult`; the scope is parsed but not held against the channel's
// scopes, and the text goes to the channel exactly as received.
Result<std::string> insert_text_blocking(std::string source, std::string scope, std::string text,
                                         bool group);

// A `ChannelStatus`, or the channel's text.
Result<std::string> channel_status_blocking(std::string source);

// The whole open Slack thread, whatever the page named as its target, as
// the generic value (keys in byte order); progress records go out on
// `progress` as they come.
Result<std::string> read_thread_full_blocking(std::shared_ptr<const GenerationCounter> counter,
                                              StreamSink<std::string> progress,
                                              std::uint64_t generation);

// The user's WhatsApp name, stored in the configuration; the codes
// "not_running", "denied", "no_profile" or "write_failed".
Result<std::string> capture_whatsapp_name_blocking(platform::AppHandle handle);

// The `BackendHealth` of the model server at `endpoint`; never fails.
std::string ai_health_answer(App& app, std::string_view endpoint);

}  // namespace talvex::shell
