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

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White_Space trimmed off both ends, as a view into the text (which the
// client has decoded, so it is valid UTF-8).
std::string_view trim_view(std::string_view s) {
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      if (!is_ascii_white_space(c)) break;
      s.remove_prefix(1);
      continue;
    }
    std::size_t next = 0;
    if (!unicode::is_white_space(unicode::next_code_point(s, next))) break;
    s.remove_prefix(next);
  }
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!is_ascii_white_space(c)) break;
      s.remove_suffix(1);
      continue;
    }
    const char32_t point = unicode::previous_code_point(s, s.size());
    if (!unicode::is_white_space(point)) break;
    // Every White_Space character beyond ASCII takes two or three bytes.
    s.remove_suffix(point < 0x800 ? 2 : 3);
  }
  return s;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at the start, 0 when there
// is none.
std::size_t utf8_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// The usual event read in place, without building a tree: an object whose
// "choices" is a list of objects, each with one "delta" object whose
// "content" is a text, null or missing; every other member is checked and
// skipped. It answers only where the full reader would answer the same, and
// gives up on anything else (an escaped key, a key given twice, a record
// written as a list, malformed or deeply nested text): the full reader then
// decides. The first choice's content is appended to `out`.
class UsualChunk {
 public:
  explicit UsualChunk(std::string_view text) : s_(text) {}

  // True: read (the content, if any, appended); false: gave up, `out` as
  // it was.
  bool read(std::string& out) {
    const std::size_t kept = out.size();
    out_ = &out;
    const bool read = chunk() && (white(), i_ == s_.size());
    if (!read) out.resize(kept);
    return read;
  }

 private:
  // Deep nesting is left to the full reader and its limit.
  static constexpr int MAX_DEPTH = 32;

  bool more() const { return i_ < s_.size(); }
  char peek() const { return s_[i_]; }
  void white() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
  }
  bool take(char c) {
    white();
    if (!more() || peek() != c) return false;
    ++i_;
    return true;
  }

  // The members of an object, the opening brace already taken: `member` is
  // called with each key (never escaped) at its value.
  template <class Member>
  bool members(Member&& member) {
    white();
    if (more() && peek() == '}') {
      ++i_;
      return true;
    }
    while (true) {
      std::string_view key;
      if (!take('"') || !plain_key(key) || !take(':')) return false;
      white();
      if (!member(key)) return false;
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool plain_key(std::string_view& key) {
    const std::size_t from = i_;
    while (more() && peek() != '"') {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '\\' || c < 0x20) return false;
      const std::size_t n = utf8_length(s_.substr(i_));
      if (n == 0) return false;
      i_ += n;
    }
    if (!more()) return false;
    key = s_.substr(from, i_ - from);
    ++i_;
    return true;
  }

  bool chunk() {
    if (!take('{')) return false;
    bool seen = false;
    return members([&](std::string_view key) {
             if (key != "choices") return skip(1);
             if (seen) return false;
             seen = true;
             return choices();
           }) &&
           seen;
  }

  bool choices() {
    if (!take('[')) return false;
    white();
    if (more() && peek() == ']') {
      ++i_;
      return true;
    }
    for (bool first = true;; first = false) {
      if (!choice(first)) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  bool choice(bool first) {
    if (!take('{')) return false;
    bool seen = false;
    return members([&](std::string_view key) {
             if (key != "delta") return skip(3);
             if (seen) return false;
             seen = true;
             return delta(first);
           }) &&
           seen;
  }

  bool delta(bool first) {
    if (!take('{')) return false;
    bool seen = false;
    return members([&](std::string_view key) {
      if (key != "content") return skip(4);
      if (seen) return false;
      seen = true;
      if (more() && peek() == 'n') return word("null");
      if (!more() || peek() != '"') return false;
      ++i_;
      return string(first ? out_ : nullptr);
    });
  }

  // Any value, checked and dropped.
  bool skip(int depth) {
    if (depth > MAX_DEPTH || !more()) return false;
    switch (peek()) {
      case '{':
        ++i_;
        return members([&](std::string_view) { return skip(depth + 1); });
      case '[':
        ++i_;
        white();
        if (more() && peek() == ']') {
          ++i_;
          return true;
        }
        while (true) {
          white();
          if (!skip(depth + 1)) return false;
          if (take(']')) return true;
          if (!take(',')) return false;
        }
      case '"':
        ++i_;
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool digits() {
    const std::size_t from = i_;
    while (more() && peek() >= '0' && peek() <= '9') ++i_;
    return i_ > from;
  }

  bool number() {
    if (more() && peek() == '-') ++i_;
    if (!more()) return false;
    if (peek() == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (more() && peek() == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (more() && (peek() == '+' || peek() == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  std::optional<unsigned> hex4() {
    if (s_.size() - i_ < 4) return std::nullopt;
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + static_cast<std::size_t>(k)];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
      value = value * 16 + digit;
    }
    i_ += 4;
    return value;
  }

  // After a \u escape: a lone surrogate becomes U+FFFD, as the full reader
  // has it.
  std::optional<char32_t> escaped_point() {
    const std::optional<unsigned> unit = hex4();
    if (!unit) return std::nullopt;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return 0xFFFD;
    if (*unit < 0xD800 || *unit > 0xDBFF) return *unit;
    if (s_.substr(i_, 2) != "\\u") return 0xFFFD;
    const std::size_t save = i_;
    i_ += 2;
    const std::optional<unsigned> low = hex4();
    if (!low || *low < 0xDC00 || *low > 0xDFFF) {
      i_ = save;
      return 0xFFFD;
    }
    return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
  }

  // After the opening quotation mark; the text goes to `out` when given.
  bool string(std::string* out) {
    while (true) {
      const std::size_t from = i_;
      while (more()) {
        const auto c = static_cast<unsigned char>(peek());
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++i_;
          continue;
        }
        const std::size_t n = utf8_length(s_.substr(i_));
        if (n == 0) return false;
        i_ += n;
      }
      if (out != nullptr) out->append(s_.substr(from, i_ - from));
      if (!more() || static_cast<unsigned char>(peek()) < 0x20) return false;
      if (peek() == '"') {
        ++i_;
        return true;
      }
      ++i_;  // the backslash
      if (!more()) return false;
      const char e = peek();
      ++i_;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          const std::optional<char32_t> point = escaped_point();
          if (!point) return false;
          if (out != nullptr) append_utf8(*out, *point);
          continue;
        }
        default:
          return false;
      }
      if (out != nullptr) *out += plain;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string* out_ = nullptr;
};

// The first choice's content of one "data:" payload, appended to `full`;
// false when the payload is not a readable `StreamChunk`.
bool append_first_content(std::string_view payload, std::string& full) {
  if (UsualChunk(payload).read(full)) return true;
  json::Read<StreamChunk> chunk = parse_stream_chunk(payload);
  if (!chunk) return false;
  if (chunk->choices.empty()) return true;
  const std::optional<std::string>& content = chunk->choices.front().delta.content;
  if (content) full += *content;
  return true;
}

}  // namespace

void drain_sse_lines(SseLineBuffer& buffer, std::string& full_text, std::vector<SsePiece>& pieces) {
  pieces.clear();
  const std::string_view text = buffer.text;
  std::size_t start = 0;
  // The bytes before `searched` hold no line feed: a long line is read once,
  // not again for every chunk that extends it. A mark past the end belongs
  // to text that is gone.
  std::size_t from = buffer.searched <= text.size() ? buffer.searched : 0;
  while (true) {
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) break;
    const std::string_view line = trim_view(text.substr(start, feed - start));
    start = feed + 1;
    from = start;
    if (!line.starts_with("data:")) continue;
    const std::string_view payload = trim_view(line.substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    const std::size_t before = full_text.size();
    // An unreadable payload, or one without content, adds nothing.
    if (!append_first_content(payload, full_text) || full_text.size() == before) continue;
    pieces.push_back({before, full_text.size() - before});
  }
  // One erase per chunk, so a chunk of many lines costs linear time.
  buffer.text.erase(0, start);
  buffer.searched = buffer.text.size();
}

Status EventStream::feed(std::string_view bytes) {
  // Valid text, the usual case, goes to the line buffer as it is.
  if (decoder_.pending_size() == 0 && unicode::is_valid_utf8(bytes)) {
    lines_.text.append(bytes);
  } else {
    lines_.text += decoder_.feed(bytes);
  }
  drain_sse_lines(lines_, full_text_, pieces_);
  if (lines_.text.size() > EVENT_LINE_LIMIT) {
    return fail(fmt::format("an event line is over the {} KiB limit", EVENT_LINE_LIMIT / 1024));
  }
  return {};
}

std::vector<std::string> drain_sse_lines(SseLineBuffer& buffer, std::string& full_text) {
  std::vector<SsePiece> found;
  drain_sse_lines(buffer, full_text, found);
  std::vector<std::string> pieces;
  pieces.reserve(found.size());
  for (const SsePiece& piece : found) pieces.push_back(full_text.substr(piece.start, piece.size));
  return pieces;
}

// --- Server texts -------------------------------------------------------------

std::string cut_server_text(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < limit; ++count) {
    unicode::next_code_point(text, at);
  }
  if (at >= text.size()) return std::string(text);
  std::string out(text.substr(0, at));
  out += "…";
  return out;
}

namespace {

std::string kib(std::size_t bytes) { return fmt::format("{} KiB", bytes / 1024); }

}  // namespace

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
// character kept pending, the line parser, then a stale check before each
// piece. A failure status only gathers its body for the error text.
class CompletionSink final : public http::ResponseSink {
 public:
  CompletionSink(const std::optional<Cancellation>& cancellation,
                 const StreamSink<std::string>& on_piece)
      : cancellation_(cancellation),
        on_piece_(on_piece),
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
    for (const SsePiece& found : events_.pieces()) {
      if (is_stale()) return http::Step::Stop;
      if (on_piece_) {
        // One text, its room kept from piece to piece.
        piece_.assign(events_.full_text(), found.start, found.size);
        try {
          on_piece_(piece_);
        } catch (...) {
          // The sink's failures never reach the completion.
        }
      }
    }
    return http::Step::Continue;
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
  std::string error_text(bool body_readable) const {
    std::string body;
    if (body_readable) {
      body = cut_server_text(http::decode_body_text(error_body_, content_type_));
      if (error_body_over_limit_) {
        body += " (the body is over the " + kib(ERROR_BODY_LIMIT) + " limit)";
      }
    }
    return fmt::format("HTTP {}: {}", http::status_text(status_), body);
  }
  std::string& full_text() { return events_.full_text(); }

 private:
  static bool is_failure(int status) { return status >= 200 && !is_success(status); }
  bool moved_since_start() const { return cancellation_->counter->current() != start_value_; }

  const std::optional<Cancellation>& cancellation_;
  const StreamSink<std::string>& on_piece_;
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
      // Stopped for a stale generation, a line over its limit, or a failure
      // body over its limit; a failure status that went stale while its
      // body trickled keeps what arrived of the body.
      if (outcome.head_received && !is_success(sink.status())) return fail(sink.error_text(true));
      if (sink.failure()) return fail("stream error: " + *sink.failure());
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
