#include "ai/ai.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "ai/http_client.hpp"
#include "base/json_write.hpp"
#include "base/unicode.hpp"

namespace talvex::ai {

// --- Addresses --------------------------------------------------------------

std::string trim_endpoint_slashes(std::string_view endpoint) {
  std::string base = unicode::trim_white_space(endpoint);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string models_url(std::string_view endpoint) {
  return trim_endpoint_slashes(endpoint) + "/v1/models";
}

std::string chat_completions_url(std::string_view endpoint) {
  return trim_endpoint_slashes(endpoint) + "/v1/chat/completions";
}

// --- Request body -------------------------------------------------------------

namespace {

// The shortest text that reads back as the same 32-bit float, laid out as
// the server-side JSON libraries of this interface write floats: always with
// a fraction or an exponent ("0.0", "0.7", "1.0", "1e-7", "1.5e20").
std::string float_text(float value) {
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
  std::array<char, 64> buffer{};
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  const int zeros = point - length;
  if (zeros >= 0 && point <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(zeros), '0');
    out += ".0";
  } else if (point > 0 && point <= 13) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -6 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", point - 1);
  }
  return out;
}

}  // namespace

std::string write_chat_request(const ChatRequest& request) {
  json::Ordered messages = json::Ordered::array();
  for (const ChatMessage& m : request.messages) {
    json::Ordered item = json::Ordered::object();
    item["role"] = m.role;
    item["content"] = m.content;
    messages.push_back(std::move(item));
  }
  json::Ordered body = json::Ordered::object();
  body["model"] = request.model;
  body["messages"] = std::move(messages);
  body["stream"] = request.stream;
  std::string text = json::to_compact(body);
  // The JSON library would widen the float to a double ("0.699999988..."),
  // so the temperature is spliced in as its own shortest text. A value that
  // is not finite has no JSON form and is left out like an absent one.
  if (request.temperature && std::isfinite(*request.temperature)) {
    text.pop_back();
    text += ",\"temperature\":";
    text += float_text(*request.temperature);
    text += '}';
  }
  return text;
}

// --- Readers ------------------------------------------------------------------

namespace {

// Only the keys read here are built; the servers send many more.
constexpr json::Field DELTA_FIELDS[] = {{"content", &json::SCALAR}};
constexpr json::Shape DELTA_SHAPE = json::Shape::record(DELTA_FIELDS);
constexpr json::Field CHOICE_FIELDS[] = {{"delta", &DELTA_SHAPE}};
constexpr json::Shape CHOICE_SHAPE = json::Shape::record(CHOICE_FIELDS);
constexpr json::Shape CHOICES_SHAPE = json::Shape::list(&CHOICE_SHAPE);
constexpr json::Field CHUNK_FIELDS[] = {{"choices", &CHOICES_SHAPE}};
constexpr json::Shape CHUNK_SHAPE = json::Shape::record(CHUNK_FIELDS);

constexpr json::Field MODEL_ENTRY_FIELDS[] = {{"id", &json::SCALAR}};
constexpr json::Shape MODEL_ENTRY_SHAPE = json::Shape::record(MODEL_ENTRY_FIELDS);
constexpr json::Shape MODEL_ENTRIES_SHAPE = json::Shape::list(&MODEL_ENTRY_SHAPE);
constexpr json::Field MODELS_FIELDS[] = {{"data", &MODEL_ENTRIES_SHAPE}};
constexpr json::Shape MODELS_SHAPE = json::Shape::record(MODELS_FIELDS);

}  // namespace

json::Read<Delta> read_delta(const json::Node& node) {
  Delta delta;
  json::Record r(node, "struct Delta", DELTA_SHAPE);
  r.optional(0, delta.content, json::read_optional_string);
  return r.finish(std::move(delta));
}

json::Read<StreamChoice> read_stream_choice(const json::Node& node) {
  StreamChoice choice;
  json::Record r(node, "struct StreamChoice", CHOICE_SHAPE);
  r.required(0, choice.delta, read_delta);
  return r.finish(std::move(choice));
}

json::Read<StreamChunk> read_stream_chunk(const json::Node& node) {
  StreamChunk chunk;
  json::Record r(node, "struct StreamChunk", CHUNK_SHAPE);
  r.required(0, chunk.choices, json::list_of<StreamChoice>(read_stream_choice));
  return r.finish(std::move(chunk));
}

json::Read<ModelEntry> read_model_entry(const json::Node& node) {
  ModelEntry entry;
  json::Record r(node, "struct ModelEntry", MODEL_ENTRY_SHAPE);
  r.required(0, entry.id, json::read_string);
  return r.finish(std::move(entry));
}

json::Read<ModelsResponse> read_models_response(const json::Node& node) {
  ModelsResponse models;
  json::Record r(node, "struct ModelsResponse", MODELS_SHAPE);
  r.required(0, models.data, json::list_of<ModelEntry>(read_model_entry));
  return r.finish(std::move(models));
}

json::Read<StreamChunk> parse_stream_chunk(std::string_view text) {
  return json::parse_as<StreamChunk>(text, read_stream_chunk, {.shape = &CHUNK_SHAPE});
}

json::Read<ModelsResponse> parse_models_response(std::string_view text) {
  return json::parse_as<ModelsResponse>(text, read_models_response, {.shape = &MODELS_SHAPE});
}

// --- Health record ------------------------------------------------------------

std::string serialize_backend_health(const BackendHealth& health) {
  json::Ordered value = json::Ordered::object();
  value["connected"] = health.connected;
  value["models"] = health.models;
  value["error"] = health.error ? json::Ordered(*health.error) : json::Ordered(nullptr);
  return json::to_compact(value);
}

// --- Line parser --------------------------------------------------------------

namespace {

bool is_ascii_graphic(char c) { return c > ' ' && c < 0x7F; }

// White_Space trimming with a fast path for the usual line.
std::string trim_line(std::string_view s) {
  if (s.empty() || (is_ascii_graphic(s.front()) && is_ascii_graphic(s.back()))) {
    return std::string(s);
  }
  return unicode::trim_white_space(s);
}

}  // namespace

std::vector<std::string> drain_sse_lines(SseLineBuffer& buffer, std::string& full_text) {
  std::vector<std::string> pieces;
  const std::string_view text = buffer.text;
  std::size_t start = 0;
  // The bytes before `searched` hold no line feed: a long line is read once,
  // not again for every chunk that extends it. A mark past the end belongs
  // to text that is gone.
  std::size_t from = buffer.searched <= text.size() ? buffer.searched : 0;
  while (true) {
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) break;
    const std::string line = trim_line(text.substr(start, feed - start));
    start = feed + 1;
    from = start;
    if (!line.starts_with("data:")) continue;
    const std::string payload = trim_line(std::string_view(line).substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    json::Read<StreamChunk> chunk = parse_stream_chunk(payload);
    if (!chunk || chunk->choices.empty()) continue;
    const std::optional<std::string>& content = chunk->choices.front().delta.content;
    if (!content || content->empty()) continue;
    full_text += *content;
    pieces.push_back(*content);
  }
  // One erase per chunk, so a chunk of many lines costs linear time.
  buffer.text.erase(0, start);
  buffer.searched = buffer.text.size();
  return pieces;
}

// --- Probe --------------------------------------------------------------------

namespace {

constexpr std::chrono::milliseconds PROBE_TIMEOUT{4000};

bool is_success(int status) { return status >= 200 && status <= 299; }

class ProbeSink final : public http::ResponseSink {
 public:
  http::Step on_head(int status, std::string_view) override {
    status_ = status;
    // A failure status is answered from the head alone.
    return is_success(status) ? http::Step::Continue : http::Step::Stop;
  }
  http::Step on_chunk(std::string_view bytes) override {
    body_.append(bytes);
    return http::Step::Continue;
  }

  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  int status_ = 0;
  std::string body_;
};

BackendHealth not_connected(std::string error) { return {false, {}, std::move(error)}; }

}  // namespace

BackendHealth probe_backend(std::string_view endpoint) {
  if (!is_local_endpoint(endpoint)) return not_connected(std::string(NOT_LOCAL_ENDPOINT_ERROR));
  http::Request request;
  request.method = "GET";
  request.url = models_url(endpoint);
  request.timeout = PROBE_TIMEOUT;
  ProbeSink sink;
  const http::Outcome outcome = http::exchange(request, sink);
  if (!outcome.head_received) return not_connected(outcome.error);
  if (!is_success(sink.status())) return not_connected("HTTP " + http::status_text(sink.status()));
  const std::string prefix = "connected, but failed to parse models: ";
  if (outcome.ending != http::Ending::Finished) return {true, {}, prefix + outcome.error};
  json::Read<ModelsResponse> models = parse_models_response(sink.body());
  if (!models) return {true, {}, prefix + models.error().to_string()};
  BackendHealth health{true, {}, std::nullopt};
  health.models.reserve(models->data.size());
  for (ModelEntry& entry : models->data) health.models.push_back(std::move(entry.id));
  return health;
}

std::string ai_health(std::string_view endpoint) {
  return serialize_backend_health(probe_backend(endpoint));
}

// --- Streamed completion -----------------------------------------------------

namespace {

// How long a call stale from its start waits for the answer's head.
constexpr std::chrono::seconds STALE_START_ANSWER_WAIT{2};

// The per-chunk order of a completion: stale check, decoding with a split
// character kept pending, the line parser, then a stale check before each
// piece. A failure status only gathers its body for the error text.
class CompletionSink final : public http::ResponseSink {
 public:
  CompletionSink(const std::optional<Cancellation>& cancellation,
                 const StreamSink<std::string>& on_piece)
      : cancellation_(cancellation), on_piece_(on_piece), stale_at_start_(is_stale()) {}

  http::Step on_head(int status, std::string_view content_type) override {
    status_ = status;
    content_type_ = std::string(content_type);
    return http::Step::Continue;
  }

  http::Step on_chunk(std::string_view bytes) override {
    if (!is_success(status_)) {
      error_body_.append(bytes);
      return http::Step::Continue;
    }
    if (is_stale()) return http::Step::Stop;
    line_buffer_.text += decoder_.feed(bytes);
    for (const std::string& piece : drain_sse_lines(line_buffer_, full_text_)) {
      if (is_stale()) return http::Step::Stop;
      if (on_piece_) {
        try {
          on_piece_(piece);
        } catch (...) {
          // The sink's failures never reach the completion.
        }
      }
    }
    return http::Step::Continue;
  }

  // Neither a silent server nor one that trickles its head keeps a stale
  // call alive past the next wake.
  http::Step on_wake(const http::Wake& wake) override {
    if (!is_stale()) return http::Step::Continue;
    // A failure answer already coming is still reported; the next wake of
    // the loop ends it with what arrived of its body.
    if (wake.head_line) return is_failure(wake.status) ? http::Step::Continue : http::Step::Stop;
    if (stale_at_start_ && status_ == 0 && wake.status == 0) {
      // A call stale from the start still sends its request, then waits a
      // while for the answer's head so that a failure status is reported
      // even when the server (or the machine) is slow to answer.
      if (!wake.request_sent) return http::Step::Continue;
      const auto now = std::chrono::steady_clock::now();
      if (!sent_at_) sent_at_ = now;
      if (now - *sent_at_ < STALE_START_ANSWER_WAIT) return http::Step::Continue;
    }
    return http::Step::Stop;
  }

  bool is_stale() const {
    return cancellation_ && cancellation_->counter &&
           cancellation_->counter->is_stale(cancellation_->generation);
  }
  int status() const { return status_; }
  std::string error_text(bool body_readable) const {
    return fmt::format("HTTP {}: {}", http::status_text(status_),
                       body_readable ? http::decode_body_text(error_body_, content_type_) : "");
  }
  std::string& full_text() { return full_text_; }

 private:
  static bool is_failure(int status) { return status >= 200 && !is_success(status); }

  const std::optional<Cancellation>& cancellation_;
  const StreamSink<std::string>& on_piece_;
  const bool stale_at_start_;
  std::optional<std::chrono::steady_clock::time_point> sent_at_;
  int status_ = 0;
  std::string content_type_;
  std::string error_body_;
  unicode::Utf8StreamDecoder decoder_;
  SseLineBuffer line_buffer_;
  std::string full_text_;
};

}  // namespace

Result<std::string> stream_chat_completion(const CompletionCall& call) {
  if (!is_local_endpoint(call.endpoint)) return fail(std::string(NOT_LOCAL_ENDPOINT_ERROR));
  http::Request request;
  request.method = "POST";
  request.url = chat_completions_url(call.endpoint);
  request.content_type = "application/json";
  request.body =
      write_chat_request(ChatRequest{call.model, call.messages, true, call.temperature});

  CompletionSink sink(call.cancellation, call.on_piece);
  const http::Outcome outcome =
      http::exchange(request, sink, http::Interrupt{call.abort.stop, call.abort.deadline});

  switch (outcome.ending) {
    case http::Ending::StopRequested:
      return fail(std::string(STREAM_STOPPED_ERROR));
    case http::Ending::DeadlinePassed:
      return fail(std::string(STREAM_DEADLINE_ERROR));
    case http::Ending::Finished:
    case http::Ending::Stopped:
      // Stopped only for a stale generation; a failure status that went
      // stale while its body trickled keeps what arrived of the body.
      if (outcome.head_received && !is_success(sink.status())) return fail(sink.error_text(true));
      return std::move(sink.full_text());
    case http::Ending::Failed:
      break;
  }
  if (!outcome.head_received) return fail("request failed: " + outcome.error);
  if (!is_success(sink.status())) return fail(sink.error_text(false));
  // The read failure is discarded when the generation is already stale.
  if (sink.is_stale()) return std::move(sink.full_text());
  return fail("stream error: " + outcome.error);
}

}  // namespace talvex::ai
