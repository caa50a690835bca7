#pragma once
// The client of the local chat-completions server: the records it writes and
// reads, the pure pieces of the exchange (address, request body, the
// Server-Sent Events line parser) and the two network operations, the model
// probe and the streamed completion. Nothing here logs; callers show the
// texts.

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
#include "os/clock.hpp"
#include "os/result.hpp"
#include "base/stream.hpp"
#include "base/unicode.hpp"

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
  // The model's thoughts, never part of the reply: "reasoning" (Ollama,
  // vLLM, newer LM Studio) or "reasoning_content" (llama.cpp, older LM
  // Studio). Only a text counts; any other value is as good as absent.
  std::optional<std::string> reasoning;
  std::optional<std::string> reasoning_content;

  bool operator==(const Delta&) const = default;
};

// A finished answer the server stopped before the model ended it, by its
// "finish_reason": "length" (its token budget ran out or its context filled
// up), "content_filter", or "abort" (vLLM's engine gave the request up: a
// shutdown, a failed transfer).
enum class CutShort { No, AtLength, ByFilter, Aborted };

// The cut a "finish_reason" text names.
CutShort cut_short_by(std::string_view finish_reason);

struct StreamChoice {
  Delta delta;  // missing or null: empty (a finish chunk may carry none)
  // "finish_reason" given, not null and not "": the server finished its
  // answer.
  bool finished = false;
  // "finish_reason" is "error": it finished on a failure.
  bool failed = false;
  CutShort cut = CutShort::No;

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
  std::vector<ModelEntry> data;  // null reads as empty (a fresh Ollama)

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
// A body that ended before the server said it had finished (no chunk with a
// finish_reason, no "[DONE]"): the reply was cut short.
inline constexpr std::string_view STREAM_UNFINISHED_ERROR =
    "stream error: the answer ended before the server finished it";
// A choice that finished with "finish_reason":"error" and no error object
// to say more: the message after "stream error: ".
inline constexpr std::string_view FINISHED_ON_ERROR = "the server ended the answer with an error";
// A completed answer with no reply text (empty or white space only once the
// thoughts are left out), and the same when the model did think.
inline constexpr std::string_view NO_ANSWER_TEXT_ERROR = "The model sent no answer text.";
inline constexpr std::string_view ONLY_THOUGHTS_ERROR =
    "The model sent no answer text. It spent its whole answer on thinking.";
// A reply the server finished before the model did (see `CutShort`): its
// text is not the whole answer. The page knows them by these words.
inline constexpr std::string_view CUT_AT_LENGTH_ERROR =
    "The server's length limit stopped the answer.";
inline constexpr std::string_view CUT_BY_FILTER_ERROR =
    "The server's content filter stopped the answer.";
inline constexpr std::string_view CUT_BY_ABORT_ERROR = "The server aborted the answer.";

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
// A whole answer of a server that does not stream (one "chat.completion"
// object), read as the chunk it would have streamed: each choice's "message"
// in place of its "delta".
json::Read<StreamChunk> parse_chat_completion(std::string_view text);

// Compact JSON {"connected":..,"models":[..],"error":..}, error null when absent.
std::string serialize_backend_health(const BackendHealth& health);

// What the lines of one answer told so far beside its reply text, kept
// from chunk to chunk: whether the server finished (or cut), whether the model
// thought, an error sent inside the stream, and where the content stands
// against the thoughts written into the content itself, which never become
// part of the reply: a "<think>…</think>" block at its start (white space
// before it allowed), or everything before a "</think>" that no "<think>"
// opened (the chat template opened the block in the prompt).
struct SseAnswer {
  enum class Phase {
    Start,          // no content yet but white space, or a beginning of a tag
    Thoughts,       // inside the leading block
    AfterThoughts,  // past "</think>": white space is dropped
    Untagged,       // reply text with no tag yet: a "</think>" makes it thoughts
    Reply,          // everything is reply text
  };
  Phase phase = Phase::Start;
  // Content held back: white space and a beginning of a tag (Start), a tail
  // that may begin "</think>" (Thoughts), or one that may begin a tag
  // (Untagged).
  std::string held;
  // A chunk with a finish_reason neither null nor "", or "data: [DONE]".
  bool finished = false;
  CutShort cut = CutShort::No;  // a finish_reason said the server cut the reply
  // The model sent thoughts that were not all white space (in the content),
  // or any in their own field.
  bool thought = false;
  // The lines of the last drain carried thoughts (a sign of life while the
  // reply has not begun).
  bool thought_in_drain = false;
  // The last drain met a "</think>" that no "<think>" opened: every piece
  // handed on before it was thoughts, and the full text no longer holds
  // them; the pieces of that drain are the reply after it.
  bool taken_back = false;
  // An error the server sent after its success status (an error object, an
  // error record, a choice finished on "error"): its message (or its compact
  // JSON), cut like the server's other texts. Lines after it are not read.
  std::optional<std::string> error;
};

// The line buffer: decoded response text (valid UTF-8) not yet cut into
// lines, and how far from its start it is known to hold no line end (a line
// feed, a carriage return, or both), so that the search for the next one
// resumes there instead of reading a long line again. Callers only append
// to the text; the parser keeps the mark, the event being read and the
// answer's state.
struct SseLineBuffer {
  std::string text;
  std::size_t searched = 0;
  // The last line ended in a carriage return at the end of the text: a line
  // feed that comes first next belongs to that line end.
  bool after_carriage_return = false;
  // The event being read (until its blank line) is named "error"; it has a
  // data line (one without any is no event); its data lines, and those of it
  // read before the name that were no chunk, are the error's text.
  bool error_event = false;
  bool event_has_data = false;
  std::string event_data{};
  SseAnswer answer{};
};

// Where one new piece stands in the full text.
struct SsePiece {
  std::size_t start = 0;
  std::size_t size = 0;
};

// The line parser: cuts every complete line off the front of the buffer
// (ended by a line feed, a carriage return and line feed, or a lone
// carriage return), appends the reply text of each "data:" line (its first choice's content,
// thoughts left out) to `full_text` and notes each new piece, in order, in
// `pieces` (cleared first). The unterminated rest stays in the buffer; so
// does everything after an in-stream error. An event named "error" fails
// the answer at its blank line with the server's words (its data's
// "message", as for an "error:" line, or else its data as text). The usual
// event costs no allocation of its own.
void drain_sse_lines(SseLineBuffer& buffer, std::string& full_text, std::vector<SsePiece>& pieces);
// The same, answering the new pieces as texts.
std::vector<std::string> drain_sse_lines(SseLineBuffer& buffer, std::string& full_text);
// A whole answer that was not streamed (the body of one "chat.completion"
// object) read as one event: its reply text, thoughts left out, becomes the
// pieces; an error object or record in its place is the answer's error, and
// a body that is no completion either is one too. Read whole, it is finished.
void take_whole_answer(std::string_view body, SseAnswer& answer, std::string& full_text,
                       std::vector<SsePiece>& pieces);
// At the end of the answer: an event named "error" whose blank line never
// came fails the answer all the same; content held back as a possible tag
// that never came is reply text after all; white space alone is no reply.
// Answers its piece, if any.
std::optional<SsePiece> finish_sse_answer(SseLineBuffer& buffer, std::string& full_text);

// The body of a successful completion answer, network chunk by network
// chunk: decoded as one UTF-8 stream (a character split between chunks
// waits for its last byte, a byte-order mark at the start is skipped), cut
// into lines, each "data:" line's reply text added to the full text. A body
// that is one JSON object (a server that ignored "stream", or one that
// answers its success status with a bare error object) is gathered whole and
// read at its end, whatever the head names: one that begins with "{" is
// one, since no event stream does.
class EventStream {
 public:
  // Takes one network chunk; `pieces()` then tells where its new pieces
  // stand in `full_text()`. Fails, naming the limit, once an unterminated
  // line is longer than EVENT_LINE_LIMIT or the reply text (a whole body)
  // longer than COMPLETION_TEXT_LIMIT.
  Status feed(std::string_view bytes);
  // The end of the body: a whole body is read (see `take_whole_answer`),
  // held content released (see `finish_sse_answer`); `pieces()` then tells
  // the last pieces.
  void finish();
  const std::vector<SsePiece>& pieces() const { return pieces_; }
  const SseAnswer& answer() const { return lines_.answer; }
  std::string& full_text() { return full_text_; }

 private:
  enum class Body { Events, MaybeWhole, Whole };
  // Decoded onto `to`, with room made for it (see `make_room`).
  void append_text(std::string& to, std::string_view bytes, std::size_t limit);
  void drain();

  Body body_ = Body::MaybeWhole;
  bool started_ = false;  // some text has reached the line buffer
  std::string start_;     // the first bytes, while they may be a byte-order mark
  std::string whole_;     // a whole JSON body
  unicode::Utf8StreamDecoder decoder_;
  SseLineBuffer lines_;
  std::string full_text_;
  std::vector<SsePiece> pieces_;
};

// --- What the client keeps of an answer -------------------------------------
// A server that never ends its answer cannot take the machine's memory: past
// each limit the call fails with a text naming it.

// The body of the model list.
inline constexpr std::size_t MODELS_BODY_LIMIT = 256 * 1024;
// The body of a failure answer, read for its error text.
inline constexpr std::size_t ERROR_BODY_LIMIT = 256 * 1024;
// One line of the event stream, while its line feed has not come.
inline constexpr std::size_t EVENT_LINE_LIMIT = 4 * 1024 * 1024;
// The whole reply text of a completion: far above any real answer.
inline constexpr std::size_t COMPLETION_TEXT_LIMIT = 4 * 1024 * 1024;
// The characters of the server's own text (a failure body, a reader's
// complaint) that an error text carries; the rest becomes "…".
inline constexpr std::size_t SERVER_TEXT_LIMIT = 300;

// The characters of a failure body that is JSON (the usual error object of
// the servers) kept whole in the error text, so that the message the server
// wrote can be read from it; a longer one is cut like any other.
inline constexpr std::size_t JSON_ERROR_BODY_TEXT_LIMIT = 4096;

// The text cut to `limit` characters, "…" in place of the rest.
std::string cut_server_text(std::string_view text, std::size_t limit = SERVER_TEXT_LIMIT);

// --- Network operations (blocking; run them on a worker thread) -----------

// Lists the server's models within 4 s. Never fails as a call: every
// failure is reported inside the record.
BackendHealth probe_backend(std::string_view endpoint);

// The `ai_health` command body: the probe's answer in its JSON form.
std::string ai_health(std::string_view endpoint);

// The call stops with success (the text so far) as soon as the counter no
// longer equals the generation: checked at every network chunk, before
// every piece, at every line of the answer's head and at every wake of the
// HTTP loop, which every move of the counter causes at once (and a poll at
// least every 50 ms besides). A call stale when it starts still sends its
// request and waits for the answer's status: a success ends it with the
// empty text, a failure is reported; a later move of the counter ends the
// wait with the empty text.
struct Cancellation {
  const GenerationCounter* counter = nullptr;
  std::uint64_t generation = 0;
};

// Ends the call from outside, closing its connection: a requested stop fails
// with STREAM_STOPPED_ERROR (the stop wakes the call at once), a passed
// deadline with STREAM_DEADLINE_ERROR. Checked whenever the call wakes:
// after each batch of network data and at least every 50 ms while waiting,
// before the answer head too.
struct StreamAbort {
  std::stop_token stop;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// What a call tells of the model's thoughts beside the pieces of its reply.
enum class ThoughtSign {
  // The model is thinking: a sign of life while no reply text comes, at most
  // one per THINKING_SIGN_INTERVAL.
  Thinking,
  // Every piece handed on so far was thoughts after all (a "</think>" came
  // that no "<think>" opened): drop them; the reply follows in new pieces.
  TakeBack,
};

// However fast the thoughts come, the caller hears of them this seldom.
inline constexpr std::chrono::milliseconds THINKING_SIGN_INTERVAL{100};

// One streamed completion as its caller asks for it.
struct CompletionCall {
  std::string endpoint{};
  std::string model{};  // sent unchanged
  std::vector<ChatMessage> messages{};
  std::optional<float> temperature{};          // absent: the server's default
  std::optional<Cancellation> cancellation{};  // absent: runs to the end
  // Called once per non-empty piece of reply text, in order, on the calling
  // thread. Whatever it throws is swallowed: the sink's failures are its own
  // business.
  StreamSink<std::string> on_piece{};
  // Told of the thoughts (never their text), on the calling thread, while
  // the generation is current; what it throws is swallowed too.
  std::function<void(ThoughtSign)> on_thinking{};
  StreamAbort abort{};
  // Paces the thinking signs; nullptr: the process's clock.
  os::Clock* clock = nullptr;
};

// POSTs a streamed completion to the endpoint + "/v1/chat/completions" and
// answers the whole reply text (thoughts left out; a server that answers
// with one whole JSON completion instead of a stream gives its reply as one
// piece), or one of "endpoint must be localhost (127.0.0.1 / localhost)",
// "request failed: {}", "HTTP {}: {}" (the status and what arrived of its
// body, "HTTP {}" when that holds no words), "stream error: {}" (a read
// failure, an error the server sent inside the stream or a choice it
// finished on "error" (FINISHED_ON_ERROR), a limit, STREAM_UNFINISHED_ERROR),
// NO_ANSWER_TEXT_ERROR, ONLY_THOUGHTS_ERROR, CUT_AT_LENGTH_ERROR,
// CUT_BY_FILTER_ERROR, CUT_BY_ABORT_ERROR (the pieces handed on stay what
// they were: the reply as far as it came), or the text of an abort from
// outside (above). An answer whose stream had finished is kept when the
// connection fails after. A call whose generation went stale answers the
// text so far instead of any of the stream's failures. No time limit of its
// own.
Result<std::string> stream_chat_completion(const CompletionCall& call);

}  // namespace talvex::ai
