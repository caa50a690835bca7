#include "ai/ai.hpp"
#include "base/ascii.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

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

// --- Status texts -------------------------------------------------------------

std::string_view reason_phrase(int status) {
  // The HTTP status code registry, in the wording of RFC 9110.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(int status) {
  std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

// --- Error bodies -------------------------------------------------------------

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    content_type.remove_prefix(at + 1);
    at = content_type.find(';');
    std::string_view param = trim_ascii(content_type.substr(0, at));
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii::to_lower(trim_ascii(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim_ascii(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return ascii::to_lower(value);
  }
  return {};
}

// The converter name for a charset label. Web content labels Latin-1 and
// ASCII as windows-1252, and bare UTF-16 as little-endian.
std::string converter_name(const std::string& label) {
  if (label == "iso-8859-1" || label == "latin1" || label == "l1" || label == "iso8859-1" ||
      label == "us-ascii" || label == "ascii") {
    return "windows-1252";
  }
  if (label == "utf-16") return "UTF-16LE";
  return label;
}

bool is_utf8_label(const std::string& label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Every undecodable byte sequence becomes U+FFFD; ICU's own substitute is
// U+001A for some converters (Shift_JIS among them).
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  static const UChar replacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// Decodes with an ICU converter; nullopt when ICU does not know the name.
std::optional<std::string> decode_with(const char* name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  ucnv_setToUCallBack(converter, &substitute_replacement, nullptr, nullptr, nullptr, &status);
  const auto length = static_cast<int32_t>(bytes.size());
  status = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(converter, nullptr, 0, bytes.data(), length, &status);
  std::u16string units(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  ucnv_resetToUnicode(converter);
  ucnv_toUChars(converter, reinterpret_cast<UChar*>(units.data()), needed, bytes.data(), length,
                &status);
  ucnv_close(converter);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return unicode::from_utf16(units);
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return unicode::make_valid_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    return decode_with("UTF-16LE", bytes.substr(2)).value_or(std::string());
  }
  if (bytes.starts_with("\xFE\xFF")) {
    return decode_with("UTF-16BE", bytes.substr(2)).value_or(std::string());
  }
  const std::string label = charset_of(content_type);
  if (!is_utf8_label(label)) {
    if (auto text = decode_with(converter_name(label).c_str(), bytes)) return *std::move(text);
  }
  return unicode::make_valid_utf8(bytes);
}

// --- Incremental UTF-8 --------------------------------------------------------

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the sequence a lead byte starts and the allowed range of its
// second byte (which rules out overlong forms, surrogates and values past
// U+10FFFF); length 0 for a byte that cannot start a sequence.
struct Lead {
  int length;
  unsigned char low;
  unsigned char high;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string joined;
  if (!pending_.empty()) {
    joined = std::move(pending_) + std::string(bytes);
    pending_.clear();
    bytes = joined;
  }
  std::string out;
  out.reserve(bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (b[i] < 0x80) {
      std::size_t run = i + 1;
      while (run < n && b[run] < 0x80) ++run;
      out.append(bytes.data() + i, run - i);
      i = run;
      continue;
    }
    const Lead lead = lead_of(b[i]);
    if (lead.length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 1; k < lead.length; ++k, ++j) {
      if (j >= n) {
        // A so far valid sequence cut by the end of this piece.
        pending_.assign(bytes.data() + i, n - i);
        return out;
      }
      const unsigned char low = k == 1 ? lead.low : 0x80;
      const unsigned char high = k == 1 ? lead.high : 0xBF;
      if (b[j] < low || b[j] > high) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.data() + i, static_cast<std::size_t>(lead.length));
      i += static_cast<std::size_t>(lead.length);
    } else {
      // One U+FFFD for the valid prefix; the offending byte starts afresh.
      out += REPLACEMENT;
      i = j;
    }
  }
  return out;
}

std::string Utf8StreamDecoder::finish() {
  if (pending_.empty()) return {};
  pending_.clear();
  return std::string(REPLACEMENT);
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

std::vector<std::string> drain_sse_lines(std::string& buffer, std::string& full_text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = buffer.find('\n', start);
    if (feed == std::string::npos) break;
    const std::string line =
        trim_line(std::string_view(buffer).substr(start, feed - start));
    start = feed + 1;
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
  buffer.erase(0, start);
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
  if (!is_success(sink.status())) return not_connected("HTTP " + status_text(sink.status()));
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

// The per-chunk order of a completion: stale check, decoding with a split
// character kept pending, the line parser, then a stale check before each
// piece. A failure status only gathers its body for the error text.
class CompletionSink final : public http::ResponseSink {
 public:
  CompletionSink(const std::optional<Cancellation>& cancellation, const PieceCallback& on_piece)
      : cancellation_(cancellation), on_piece_(on_piece) {}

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
    if (is_stale()) return stop_stale();
    line_buffer_ += decoder_.feed(bytes);
    for (const std::string& piece : drain_sse_lines(line_buffer_, full_text_)) {
      if (is_stale()) return stop_stale();
      if (on_piece_) {
        try {
          on_piece_(piece);
        } catch (...) {
          // The callback's failures never reach the completion.
        }
      }
    }
    return http::Step::Continue;
  }

  // A silent server must not keep a stale call alive.
  http::Step on_silence() override { return is_stale() ? stop_stale() : http::Step::Continue; }

  bool is_stale() const {
    return cancellation_ && cancellation_->counter &&
           cancellation_->counter->is_stale(cancellation_->generation);
  }
  bool stale_seen() const { return stale_seen_; }
  int status() const { return status_; }
  std::string error_text(bool body_readable) const {
    return fmt::format("HTTP {}: {}", status_text(status_),
                       body_readable ? decode_body_text(error_body_, content_type_) : "");
  }
  std::string& full_text() { return full_text_; }

 private:
  http::Step stop_stale() {
    stale_seen_ = true;
    return http::Step::Stop;
  }

  const std::optional<Cancellation>& cancellation_;
  const PieceCallback& on_piece_;
  int status_ = 0;
  std::string content_type_;
  std::string error_body_;
  Utf8StreamDecoder decoder_;
  std::string line_buffer_;
  std::string full_text_;
  bool stale_seen_ = false;
};

}  // namespace

Result<std::string> stream_chat_completion(std::string_view endpoint, std::string_view model,
                                           const std::vector<ChatMessage>& messages,
                                           std::optional<float> temperature,
                                           std::optional<Cancellation> cancellation,
                                           const PieceCallback& on_piece,
                                           const StreamAbort& abort) {
  if (!is_local_endpoint(endpoint)) return fail(std::string(NOT_LOCAL_ENDPOINT_ERROR));
  http::Request request;
  request.method = "POST";
  request.url = chat_completions_url(endpoint);
  request.content_type = "application/json";
  request.body = write_chat_request(ChatRequest{std::string(model), messages, true, temperature});

  CompletionSink sink(cancellation, on_piece);
  const http::Outcome outcome =
      http::exchange(request, sink, http::Interrupt{abort.stop, abort.deadline});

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
