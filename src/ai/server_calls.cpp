// The two network operations: the model probe and the streamed completion,
// each over the HTTP exchange, with the limits on what an answer may make
// them keep.

#include "ai/ai.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ai/http_client.hpp"
#include "base/unicode.hpp"
#include "config/config.hpp"

namespace talvex::ai {

namespace {

std::string kib(std::size_t bytes) { return fmt::format("{} KiB", bytes / 1024); }

}  // namespace

// --- Probe --------------------------------------------------------------------

namespace {

constexpr std::chrono::milliseconds PROBE_TIMEOUT{4000};

bool is_success(int status) { return status >= 200 && status <= 299; }

// A failure body that is JSON stays whole within its larger limit, so that
// the server's own message can still be read from it; any other is cut.
std::string error_body_text(std::string_view body) {
  if (unicode::code_point_count(body) <= JSON_ERROR_BODY_TEXT_LIMIT && json::is_json_text(body)) {
    return std::string(body);
  }
  return cut_server_text(body);
}

class ProbeSink final : public http::ResponseSink {
 public:
  http::Step on_head(int status, std::string_view) override {
    status_ = status;
    // A failure status is answered from the head alone.
    return is_success(status) ? http::Step::Continue : http::Step::Stop;
  }
  http::Step on_chunk(std::string_view bytes) override {
    if (body_.size() + bytes.size() > MODELS_BODY_LIMIT) {
      over_limit_ = true;
      return http::Step::Stop;
    }
    body_.append(bytes);
    return http::Step::Continue;
  }

  int status() const { return status_; }
  bool over_limit() const { return over_limit_; }
  const std::string& body() const { return body_; }

 private:
  int status_ = 0;
  bool over_limit_ = false;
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
  if (sink.over_limit()) {
    return {true, {}, prefix + "the model list is over the " + kib(MODELS_BODY_LIMIT) + " limit"};
  }
  if (outcome.ending != http::Ending::Finished) return {true, {}, prefix + outcome.error};
  json::Read<ModelsResponse> models = parse_models_response(sink.body());
  if (!models) return {true, {}, prefix + cut_server_text(models.error().to_string())};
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

// The per-chunk order of a completion: stale check, decoding with a split
// character kept pending, the line parser, the sign of thoughts (paced), a
// take-back of the pieces that were thoughts, then a stale check before each
// piece; an error the server sent in the stream ends it after the pieces
// before it. A failure status only gathers its body for the error text.
class CompletionSink final : public http::ResponseSink {
 public:
  explicit CompletionSink(const CompletionCall& call)
      : cancellation_(call.cancellation),
        on_piece_(call.on_piece),
        on_thinking_(call.on_thinking),
        clock_(call.clock != nullptr ? *call.clock : os::process_clock()),
        start_value_(cancellation_ && cancellation_->counter ? cancellation_->counter->current() : 0),
        stale_at_start_(is_stale()) {}

  http::Step on_head(int status, std::string_view content_type) override {
    status_ = status;
    content_type_ = std::string(content_type);
    return http::Step::Continue;
  }

  http::Step on_chunk(std::string_view bytes) override {
    if (!is_success(status_)) {
      // Enough of the body for its error text; the rest is not read.
      if (error_body_.size() + bytes.size() > ERROR_BODY_LIMIT) {
        error_body_.append(bytes.substr(0, ERROR_BODY_LIMIT - error_body_.size()));
        error_body_over_limit_ = true;
        return http::Step::Stop;
      }
      error_body_.append(bytes);
      return http::Step::Continue;
    }
    if (is_stale()) return http::Step::Stop;
    if (Status fed = events_.feed(bytes); !fed) {
      failure_ = fed.error();
      return http::Step::Stop;
    }
    if (!deliver_all()) return http::Step::Stop;
    if (events_.answer().error) {
      failure_ = *events_.answer().error;
      return http::Step::Stop;
    }
    return http::Step::Continue;
  }

  // The body ended: a whole JSON answer is read, content held back as a
  // possible tag is reply text after all.
  void finish_body() {
    events_.finish();
    deliver_all();
  }

  // Neither a silent server nor one that trickles its head keeps a stale
  // call alive past the next wake, but the answer to a call stale from its
  // start is awaited: its status decides (a success ends it at the status
  // line, a failure is reported with what arrives of its body), unless the
  // counter moves again, when no one waits for that answer any more.
  http::Step on_wake(const http::Wake& wake) override {
    if (!is_stale()) return http::Step::Continue;
    if (stale_at_start_ && !moved_since_start()) {
      if (status_ != 0) return http::Step::Stop;
      return is_success(wake.status) ? http::Step::Stop : http::Step::Continue;
    }
    // A failure answer already coming is still reported; the next wake of
    // the loop ends it with what arrived of its body.
    if (wake.head_line) return is_failure(wake.status) ? http::Step::Continue : http::Step::Stop;
    return http::Step::Stop;
  }

  bool is_stale() const {
    return cancellation_ && cancellation_->counter &&
           cancellation_->counter->is_stale(cancellation_->generation);
  }
  int status() const { return status_; }
  const std::optional<std::string>& failure() const { return failure_; }
  // The status and the words of its body that arrived, whether the body
  // ended in order or its connection failed after; a status without any
  // (an empty body, white space) reads without the colon.
  std::string error_text() const {
    std::string body = error_body_text(http::decode_body_text(error_body_, content_type_));
    if (error_body_over_limit_) body += " (the body is over the " + kib(ERROR_BODY_LIMIT) + " limit)";
    if (unicode::trim_white_space_start(body).empty()) return "HTTP " + http::status_text(status_);
    return fmt::format("HTTP {}: {}", http::status_text(status_), body);
  }
  std::string& full_text() { return events_.full_text(); }
  const SseAnswer& answer() const { return events_.answer(); }

 private:
  // What the last step of the event stream gave, in order: the take-back or
  // the sign of thoughts, then the pieces. False when the generation went
  // stale first.
  bool deliver_all() {
    const SseAnswer& answer = events_.answer();
    if (answer.taken_back && handed_on_) {
      // Itself a sign of thoughts.
      if (is_stale()) return false;
      handed_on_ = false;
      last_sign_ = clock_.now();
      tell(ThoughtSign::TakeBack);
    } else if (answer.thought_in_drain) {
      sign_thinking();
    }
    for (const SsePiece& found : events_.pieces()) {
      if (!deliver(found)) return false;
    }
    return true;
  }

  // However fast the thoughts come: at most one sign per interval.
  void sign_thinking() {
    if (!on_thinking_) return;
    const os::Clock::time_point now = clock_.now();
    if (last_sign_ && now - *last_sign_ < THINKING_SIGN_INTERVAL) return;
    last_sign_ = now;
    tell(ThoughtSign::Thinking);
  }

  void tell(ThoughtSign sign) {
    if (!on_thinking_) return;
    try {
      on_thinking_(sign);
    } catch (...) {
      // As for the pieces.
    }
  }

  // Hands one piece on; false when the generation went stale first.
  bool deliver(const SsePiece& found) {
    if (is_stale()) return false;
    handed_on_ = true;
    if (on_piece_) {
      // One text, its room kept from piece to piece.
      piece_.assign(events_.full_text(), found.start, found.size);
      try {
        on_piece_(piece_);
      } catch (...) {
        // The sink's failures never reach the completion.
      }
    }
    return true;
  }

  static bool is_failure(int status) { return status >= 200 && !is_success(status); }
  bool moved_since_start() const { return cancellation_->counter->current() != start_value_; }

  const std::optional<Cancellation>& cancellation_;
  const StreamSink<std::string>& on_piece_;
  const std::function<void(ThoughtSign)>& on_thinking_;
  os::Clock& clock_;
  std::optional<os::Clock::time_point> last_sign_;
  bool handed_on_ = false;  // pieces went out since the start or a take-back
  const std::uint64_t start_value_;
  const bool stale_at_start_;
  int status_ = 0;
  std::string content_type_;
  std::string error_body_;
  bool error_body_over_limit_ = false;
  std::optional<std::string> failure_;
  EventStream events_;
  std::string piece_;
};

// A body that ended in order: the reply, unless the server never said it
// had finished, sent no reply text (nothing that shows), or said it cut the
// reply short (then what was handed on is the reply as far as it came, and
// no more).
Result<std::string> finished_answer(CompletionSink& sink) {
  sink.finish_body();
  if (sink.is_stale()) return std::move(sink.full_text());
  const SseAnswer& answer = sink.answer();
  if (answer.error) return fail("stream error: " + *answer.error);
  if (!answer.finished) return fail(std::string(STREAM_UNFINISHED_ERROR));
  if (!unicode::has_visible_text(sink.full_text())) {
    return fail(std::string(answer.thought ? ONLY_THOUGHTS_ERROR : NO_ANSWER_TEXT_ERROR));
  }
  switch (answer.cut) {
    case CutShort::AtLength: return fail(std::string(CUT_AT_LENGTH_ERROR));
    case CutShort::ByFilter: return fail(std::string(CUT_BY_FILTER_ERROR));
    case CutShort::Aborted: return fail(std::string(CUT_BY_ABORT_ERROR));
    case CutShort::No: break;
  }
  return std::move(sink.full_text());
}

}  // namespace

Result<std::string> stream_chat_completion(const CompletionCall& call) {
  if (!is_local_endpoint(call.endpoint)) return fail(std::string(NOT_LOCAL_ENDPOINT_ERROR));
  http::Request request;
  request.method = "POST";
  request.url = chat_completions_url(call.endpoint);
  request.content_type = "application/json";
  request.body =
      write_chat_request(ChatRequest{call.model, call.messages, true, call.temperature});

  CompletionSink sink(call);
  http::Interrupt interrupt{.stop = call.abort.stop, .deadline = call.abort.deadline};
  if (call.cancellation) interrupt.counter = call.cancellation->counter;
  const http::Outcome outcome = http::exchange(request, sink, interrupt);

  switch (outcome.ending) {
    case http::Ending::StopRequested:
      return fail(std::string(STREAM_STOPPED_ERROR));
    case http::Ending::DeadlinePassed:
      return fail(std::string(STREAM_DEADLINE_ERROR));
    case http::Ending::Finished:
    case http::Ending::Stopped:
      // Stopped for a stale generation, a limit, an error sent in the
      // stream, or a failure body over its limit; a failure status that went
      // stale while its body trickled keeps what arrived of the body.
      if (outcome.head_received && !is_success(sink.status())) return fail(sink.error_text());
      if (sink.failure()) return fail("stream error: " + *sink.failure());
      if (outcome.ending == http::Ending::Finished) return finished_answer(sink);
      return std::move(sink.full_text());
    case http::Ending::Failed:
      break;
  }
  if (!outcome.head_received) return fail("request failed: " + outcome.error);
  if (!is_success(sink.status())) return fail(sink.error_text());
  // The read failure is discarded when the generation is already stale.
  if (sink.is_stale()) return std::move(sink.full_text());
  // So is one after the server finished its stream (a reset before the
  // body's framing ended): the answer had come whole.
  if (sink.answer().finished) return finished_answer(sink);
  return fail("stream error: " + outcome.error);
}

}  // namespace talvex::ai
