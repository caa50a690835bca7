#pragma once
// The client of the local chat-completions server: the records it writes and
// reads, the pure pieces of the exchange (address, request body, the
// Server-Sent Events line parser) and the two network operations, the model
// probe and the streamed completion. Nothing here logs; callers show the
// texts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/generation.hpp"
#include "base/json_read.hpp"
#include "base/result.hpp"
#include "base/stream.hpp"

namespace talvex::ai {

// --- Records written to the server ---------------------------------------

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;

  bool operator==(const ChatMessage&) const = default;
};

struct ChatRequest {
  std::string model;  // exactly as the caller gives it, not trimmed
  std::vector<ChatMessage> messages;
  bool stream = true;
  std::optional<float> temperature;  // absent: the key is left out

  bool operator==(const ChatRequest&) const = default;
};

// --- Records read from the server (unknown keys skipped; a missing
// required key or a key given twice makes the value unreadable) -----------

struct Delta {
  std::optional<std::string> content;  // missing or null: absent

  bool operator==(const Delta&) const = default;
};

struct StreamChoice {
  Delta delta;

  bool operator==(const StreamChoice&) const = default;
};

struct StreamChunk {
  std::vector<StreamChoice> choices;

  bool operator==(const StreamChunk&) const = default;
};

struct ModelEntry {
  std::string id;

  bool operator==(const ModelEntry&) const = default;
};

struct ModelsResponse {
  std::vector<ModelEntry> data;

  bool operator==(const ModelsResponse&) const = default;
};

// --- What the probe answers -----------------------------------------------

struct BackendHealth {
  bool connected = false;
  std::vector<std::string> models;  // ids in the server's order, duplicates kept
  std::optional<std::string> error;

  bool operator==(const BackendHealth&) const = default;
};

// --- Texts the user sees ----------------------------------------------------

inline constexpr std::string_view NOT_LOCAL_ENDPOINT_ERROR =
    "endpoint must be localhost (127.0.0.1 / localhost)";
// The endings of a completion aborted from outside (see `StreamAbort`).
inline constexpr std::string_view STREAM_STOPPED_ERROR = "request aborted";
inline constexpr std::string_view STREAM_DEADLINE_ERROR = "request timed out";

// --- Pure pieces ------------------------------------------------------------

// The base address of every request: White_Space trimmed at both ends, then
// every trailing "/" removed. Nothing else changes.
std::string trim_endpoint_slashes(std::string_view endpoint);
std::string models_url(std::string_view endpoint);            // base + "/v1/models"
std::string chat_completions_url(std::string_view endpoint);  // base + "/v1/chat/completions"

// Compact JSON, keys "model", "messages", "stream", then "temperature" only
// when present (as the shortest float text: 0.0 is "0.0", 0.7 is "0.7").
std::string write_chat_request(const ChatRequest& request);

json::Read<Delta> read_delta(const json::Node& node);
json::Read<StreamChoice> read_stream_choice(const json::Node& node);
json::Read<StreamChunk> read_stream_chunk(const json::Node& node);
json::Read<ModelEntry> read_model_entry(const json::Node& node);
json::Read<ModelsResponse> read_models_response(const json::Node& node);
// Parse the text, then read it as the record.
json::Read<StreamChunk> parse_stream_chunk(std::string_view text);
json::Read<ModelsResponse> parse_models_response(std::string_view text);

// Compact JSON {"connected":..,"models":[..],"error":..}, error null when absent.
std::string serialize_backend_health(const BackendHealth& health);

// The line buffer: decoded response text not yet cut into lines, and how
// far from its start it is known to hold no line feed, so that the search
// for the next one resumes there instead of reading a long line again.
// Callers only append to the text; the parser keeps the mark.
struct SseLineBuffer {
  std::string text;
  std::size_t searched = 0;
};

// The line parser: cuts every complete line off the front of the buffer,
// appends the content of each "data:" line to `full_text` and answers the
// new pieces in order. The unterminated rest stays in the buffer.
std::vector<std::string> drain_sse_lines(SseLineBuffer& buffer, std::string& full_text);

// --- Network operations (blocking; run them on a worker thread) -----------

// Lists the server's models within 4 s. Never fails as a call: every
// failure is reported inside the record.
BackendHealth probe_backend(std::string_view endpoint);

// The `ai_health` command body: the probe's answer in its JSON form.
std::string ai_health(std::string_view endpoint);

// The call stops with success (the text so far) as soon as the counter no
// longer equals the generation: checked at every network chunk, before
// every piece, at every line of the answer's head and at every wake of the
// HTTP loop (at least every 50 ms while the server is silent). A call stale
// when it starts still sends its request and waits up to 2 s for the
// answer's head: a failure status is still reported, a success ends it.
struct Cancellation {
  const GenerationCounter* counter = nullptr;
  std::uint64_t generation = 0;
};

// Ends the call from outside, closing its connection: a requested stop fails
// with STREAM_STOPPED_ERROR, a passed deadline with STREAM_DEADLINE_ERROR.
// Checked whenever the call wakes: after each batch of network data and at
// least every 50 ms while waiting, before the answer head too.
struct StreamAbort {
  std::stop_token stop;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// One streamed completion as its caller asks for it.
struct CompletionCall {
  std::string endpoint{};
  std::string model{};  // sent unchanged
  std::vector<ChatMessage> messages{};
  std::optional<float> temperature{};          // absent: the server's default
  std::optional<Cancellation> cancellation{};  // absent: runs to the end
  // Called once per non-empty piece, in order, on the calling thread.
  // Whatever it throws is swallowed: the sink's failures are its own business.
  StreamSink<std::string> on_piece{};
  StreamAbort abort{};
};

// POSTs a streamed completion to the endpoint + "/v1/chat/completions" and
// answers the whole generated text, or one of "endpoint must be localhost
// (127.0.0.1 / localhost)", "request failed: {}", "HTTP {}: {}",
// "stream error: {}", or an abort text above. No time limit of its own.
Result<std::string> stream_chat_completion(const CompletionCall& call);

}  // namespace talvex::ai
