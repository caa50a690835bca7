#pragma once
// The client of the local chat-completions server: the records it writes and
// reads, the pure pieces of the exchange (address, request body, the
// Server-Sent Events line parser, the incremental UTF-8 decoder, status
// texts, error-body decoding) and the two network operations, the model probe
// and the streamed completion. Nothing here logs; callers show the texts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/generation.hpp"
#include "base/json_read.hpp"
#include "base/result.hpp"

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

// "404 Not Found"; a code without a registered phrase gives
// "599 <unknown status code>".
std::string status_text(int status);
// The registered reason phrase, or empty when the code has none.
std::string_view reason_phrase(int status);

// Text of an error body: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// decides; otherwise the charset named in the Content-Type value, UTF-8 when
// none is named or the name is unknown. Undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// Decodes a byte stream that arrives in pieces as one UTF-8 stream: a
// character split between two pieces comes out whole once its last byte is
// fed; invalid bytes become U+FFFD (one per maximal invalid subpart).
class Utf8StreamDecoder {
 public:
  std::string feed(std::string_view bytes);
  // Ends the stream: an incomplete tail becomes one U+FFFD.
  std::string finish();
  std::size_t pending_size() const { return pending_.size(); }

 private:
  std::string pending_;  // an incomplete but so far valid sequence, < 4 bytes
};

// The line parser: cuts every complete line off the front of `buffer`,
// appends the content of each "data:" line to `full_text` and answers the
// new pieces in order. The unterminated rest stays in `buffer`.
std::vector<std::string> drain_sse_lines(std::string& buffer, std::string& full_text);

// --- Network operations (blocking; run them on a worker thread) -----------

// Lists the server's models within 4 s. Never fails as a call: every
// failure is reported inside the record.
BackendHealth probe_backend(std::string_view endpoint);

// The `ai_health` command body: the probe's answer in its JSON form.
std::string ai_health(std::string_view endpoint);

// The call stops with success (the text so far) as soon as the counter no
// longer equals the generation: checked at every network chunk, before
// every piece, and at least every 250 ms while the server is silent.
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

// Called once per non-empty piece, in order, on the calling thread. Whatever
// it throws is swallowed: the callback's failures are its own business.
using PieceCallback = std::function<void(const std::string&)>;

// POSTs a streamed completion to the endpoint + "/v1/chat/completions" and
// answers the whole generated text, or one of "endpoint must be localhost
// (127.0.0.1 / localhost)", "request failed: {}", "HTTP {}: {}",
// "stream error: {}", or an abort text above. No time limit of its own.
Result<std::string> stream_chat_completion(std::string_view endpoint, std::string_view model,
                                           const std::vector<ChatMessage>& messages,
                                           std::optional<float> temperature = std::nullopt,
                                           std::optional<Cancellation> cancellation = std::nullopt,
                                           const PieceCallback& on_piece = {},
                                           const StreamAbort& abort = {});

}  // namespace talvex::ai
