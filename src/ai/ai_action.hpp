#pragma once
// The popup's five actions ("evaluate", "draft", "summarize", "rewrite",
// "verdict") as one command: the prompt catalogue, the prompt builder, and
// the `ai_action` body, which streams the model's answer piece by piece while
// the popup's generation stays current.
//
// Everything up to the request is pure; the body's only edge is the call
// into the streamed completion of the chat-completions client.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai.hpp"
#include "ai/popup_action.hpp"
#include "channels/chat_records.hpp"
#include "base/generation.hpp"
#include "os/result.hpp"
#include "base/stream.hpp"

namespace talvex {

// The fixed texts of every popup prompt, byte for byte; "{}" marks where a
// value goes.
namespace prompt {
extern const std::string_view PERSONA;
// Transcript, prior-analysis block (or nothing), task.
extern const std::string_view CONVERSATION_MESSAGE;
// The trimmed language name.
extern const std::string_view LANGUAGE_OVERRIDE;
// The trimmed analysis; the block goes in after two line feeds.
extern const std::string_view PRIOR_ANALYSIS;
// The draft name insert (or nothing) right after the first sentence.
extern const std::string_view DRAFT_TASK;
// The current user; the insert goes in after one blank.
extern const std::string_view DRAFT_NAME_INSERT;
// The current-user insert, then the speakers insert (each or nothing).
extern const std::string_view EVALUATE_TASK;
// The current user; the insert goes in after one line feed.
extern const std::string_view CURRENT_USER_INSERT;
// The speaker list; the insert goes in after one line feed.
extern const std::string_view SPEAKERS_INSERT;
extern const std::string_view SUMMARIZE_TASK;
// The tone, then the draft.
extern const std::string_view REWRITE_TASK;
// The draft.
extern const std::string_view VERDICT_TASK;
// Any action name outside the five.
inline constexpr std::string_view FALLBACK_TASK = "Help with this conversation.";
}  // namespace prompt

// The arguments of an `ai_action` call as the command layer decoded them;
// an optional one that was missing or null is absent.
struct AiActionArgs {
  std::uint64_t generation = 0;
  std::string endpoint;
  std::string model;  // sent unchanged, even when empty
  std::string action;                      // a popup action name, read by the call
  std::vector<Message> messages;           // oldest first
  std::string scope;                       // a scope name, checked by the call
  std::optional<std::string> input;        // the tone of a rewrite
  std::optional<std::string> draft;        // the reply rewritten or judged
  std::optional<std::string> analysis;     // the last evaluation, reused
  std::optional<std::string> language;     // English name, or "auto"
  std::optional<std::string> currentUser;  // the user's own display name
};

// What goes to the server for one call.
struct AiActionPrompt {
  std::vector<ai::ChatMessage> messages;
  std::optional<float> temperature;

  bool operator==(const AiActionPrompt&) const = default;
};

// 0.0 for the two analytic actions ("summarize", "evaluate"), so that the
// popup's rows stay steady between runs; absent (the server's default) else.
std::optional<float> ai_action_temperature(std::optional<PopupAction> action);

// The persona, the conversation message with the action's task (the
// fallback task for a name outside the five), and the language override when
// the trimmed language is neither empty nor "auto". Absent texts are passed
// empty, an absent language as "auto".
std::vector<ai::ChatMessage> build_ai_action_messages(
    std::optional<PopupAction> action, std::string_view transcript, std::string_view input,
    std::string_view draft, std::string_view analysis, std::string_view language,
    std::string_view current_user, std::string_view speakers);

// Everything before the request: the scope check ("Unsupported scope: {}"),
// the action name, the message window, transcript, speaker list, prompt and
// temperature.
Result<AiActionPrompt> prepare_ai_action(const AiActionArgs& args);

// The `ai_action` sink receives every piece of the reply as the raw text
// the model wrote (its thoughts are never among them). The shell wraps each one as a JSON string value
// (`chunk_message`) before it goes out on the call's `onChunk` channel; a
// sink that fails (throws) loses that piece only.

// The message the `onChunk` channel carries for one piece: a JSON string.
std::string chunk_message(std::string_view piece);
// The message it carries as a sign of life while the model thinks (at most
// one per 100 ms); the thoughts themselves are never sent.
inline constexpr std::string_view THINKING_CHUNK_MESSAGE = R"({"thinking":true})";
// The message that takes back every piece sent before it: they were the
// model's thoughts (a "</think>" came that no "<think>" opened). The model
// is still thinking as far as the page knows; the reply follows.
inline constexpr std::string_view TAKE_BACK_CHUNK_MESSAGE = R"({"thinking":true,"drop":true})";
// The message for each sign of the completion.
std::string_view thought_sign_message(ai::ThoughtSign sign);

// The streamed completion the body runs; `ai::stream_chat_completion` in the
// program, a stand-in in tests.
using CompletionRunner = std::function<Result<std::string>(const ai::CompletionCall& call)>;

// What the body tells of the model's thoughts (the shell sends
// `thought_sign_message` for each).
using ThoughtSink = std::function<void(ai::ThoughtSign)>;

// The `ai_action` command body: the full text, or the text gathered so far
// once `counter` no longer equals the call's generation, or the error text
// of the scope check or the completion, unchanged. The counter is only read.
// `on_thinking` is told, while the model thinks, of its thoughts (at most
// once per 100 ms) and of pieces taken back as thoughts; a failure of it is
// ignored like one of the piece sink.
Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk);
Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk,
                              const CompletionRunner& run_completion);
Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk,
                              const ThoughtSink& on_thinking);
Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk,
                              const ThoughtSink& on_thinking,
                              const CompletionRunner& run_completion);

}  // namespace talvex
