// The Server-Sent Events side of a completion: lines cut off the decoded
// answer at any of the format's three line ends, each "data:" payload read
// for its first choice's content (the usual event read in place, anything
// else by the full reader), the signs of a finished answer (and of one the
// server cut short), of thoughts and of an error sent inside the stream (an
// event named "error" too), and the thoughts written into the content kept
// out of the reply. Also the whole answer of a server that does not stream,
// read as one event.

#include "ai/ai.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unicode.hpp"

namespace talvex::ai {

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

// The usual event read in place, without building a tree: an object whose
// "choices" is a list of objects, each with at most one "delta" (an object
// whose "content" is a text, null or missing, or null itself) and at most
// one "finish_reason" (a text without escapes, or any other value); the
// first delta's "reasoning" and "reasoning_content"
// are noted when they are texts that are not empty; every other member is
// checked and skipped. It answers only where the full reader would answer
// the same, and gives up on anything else (an escaped key, a key given
// twice, a record written as a list, malformed or deeply nested text, an
// escaped text it has to compare) and on every sign of an error (an "error"
// that is not null, "object" "error"): the full reader then decides. The
// first choice's content is appended to `out`.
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

  // After a successful read: a choice's finish_reason was not null, was
  // "error", or named a cut; the first delta carried thoughts.
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }
  CutShort cut() const { return cut_; }
  bool reasoning() const { return reasoning_; }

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
      const std::size_t n = unicode::utf8_sequence_length(s_.substr(i_));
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
             // An error beside the choices is the full reader's to tell.
             if (key == "error") return word("null");
             if (key == "object") {
               std::string_view object;
               return more() && peek() == '"' ? plain_string(object) && object != "error" : skip(1);
             }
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
    bool seen_finish = false;
    return members([&](std::string_view key) {
      if (key == "finish_reason") {
        if (seen_finish) return false;
        seen_finish = true;
        if (more() && peek() == 'n') return word("null");
        finished_ = true;
        if (!more() || peek() != '"') return skip(3);
        std::string_view reason;
        if (!plain_string(reason)) return false;
        failed_ = failed_ || reason == "error";
        if (const CutShort cut = cut_short_by(reason); cut != CutShort::No) cut_ = cut;
        return true;
      }
      if (key != "delta") return skip(3);
      if (seen) return false;
      seen = true;
      if (more() && peek() == 'n') return word("null");
      return delta(first);
    });
  }

  // A text without escapes, at its opening quotation mark, as written. One
  // with an escape is left to the full reader.
  bool plain_string(std::string_view& text) {
    ++i_;
    const std::size_t from = i_;
    if (!string(nullptr)) return false;
    text = s_.substr(from, i_ - 1 - from);
    return text.find('\\') == std::string_view::npos;
  }

  bool delta(bool first) {
    if (!take('{')) return false;
    bool seen = false;
    bool seen_reasoning[2] = {false, false};
    return members([&](std::string_view key) {
      if (key == "reasoning" || key == "reasoning_content") {
        bool& once = seen_reasoning[key == "reasoning" ? 0 : 1];
        if (once) return false;
        once = true;
        // Only a text counts, and only whether it is empty: escapes all
        // stand for at least one character.
        if (!more() || peek() != '"') return skip(4);
        ++i_;
        if (first && more() && peek() != '"') reasoning_ = true;
        return string(nullptr);
      }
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
        const std::size_t n = unicode::utf8_sequence_length(s_.substr(i_));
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
          if (out != nullptr) unicode::append_utf8(*out, *point);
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
  bool finished_ = false;
  bool failed_ = false;
  CutShort cut_ = CutShort::No;
  bool reasoning_ = false;
};

// What one "data:" payload holds for the answer.
struct ChunkSigns {
  bool readable = false;  // a `StreamChunk`
  bool finished = false;  // a choice's finish_reason was given, not null
  bool failed = false;    // a choice's finish_reason was "error"
  bool reasoning = false; // the first choice carried thoughts
  CutShort cut = CutShort::No;  // a choice's finish_reason named a cut
};

// The signs of a chunk the full reader read; its first content appended to
// `full`.
ChunkSigns signs_of(const StreamChunk& chunk, std::string& full) {
  ChunkSigns signs{.readable = true};
  for (const StreamChoice& choice : chunk.choices) {
    signs.finished = signs.finished || choice.finished;
    signs.failed = signs.failed || choice.failed;
    if (choice.cut != CutShort::No) signs.cut = choice.cut;
  }
  if (chunk.choices.empty()) return signs;
  const Delta& delta = chunk.choices.front().delta;
  if (delta.content) full += *delta.content;
  signs.reasoning = (delta.reasoning && !delta.reasoning->empty()) ||
                    (delta.reasoning_content && !delta.reasoning_content->empty());
  return signs;
}

// The message of an error the server sent inside a started stream, when the
// payload is one: a JSON object whose "error" is not null, whatever else it
// holds (routers pass a provider's failure on beside a choice), an error
// record ("object": "error", vLLM's), or the payload of an "error:" line
// (older llama.cpp), whose object is the error itself unless it wraps one in
// "error". The message is the error's "message" text, the error itself when
// it is a text, else its compact JSON.
std::optional<std::string> in_stream_error(std::string_view payload, bool error_line) {
  // The strict reader first: it bounds the nesting the other parser meets.
  if (payload.empty() || payload.front() != '{' || !json::is_json_text(payload)) return std::nullopt;
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(payload, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const nlohmann::ordered_json* error = nullptr;
  if (const auto wrapped = value.find("error"); wrapped != value.end()) {
    if (!wrapped->is_null()) error = &*wrapped;
  } else if (error_line) {
    error = &value;
  }
  if (const auto object = value.find("object");
      error == nullptr && object != value.end() && *object == "error") {
    error = &value;
  }
  if (error == nullptr) return std::nullopt;
  if (error->is_object()) {
    if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
      return cut_server_text(message->get_ref<const std::string&>());
    }
  }
  if (error->is_string()) return cut_server_text(error->get_ref<const std::string&>());
  return cut_server_text(error->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// One "data:" payload: its signs, its first choice's content appended to
// `full`, or the error it is (then nothing is appended).
ChunkSigns read_payload(std::string_view payload, std::string& full, std::optional<std::string>& error) {
  if (UsualChunk usual(payload); usual.read(full)) {
    return {true, usual.finished(), usual.failed(), usual.reasoning(), usual.cut()};
  }
  error = in_stream_error(payload, false);
  if (error) return {};
  json::Read<StreamChunk> chunk = parse_stream_chunk(payload);
  if (!chunk) return {};
  return signs_of(*chunk, full);
}

bool is_white(std::string_view text) { return unicode::trim_white_space_start(text).empty(); }

constexpr std::string_view THINK_OPEN = "<think>";
constexpr std::string_view THINK_CLOSE = "</think>";

// A beginning of either tag, not yet the whole of it.
bool begins_a_tag(std::string_view text) {
  return (text.size() < THINK_OPEN.size() && THINK_OPEN.starts_with(text)) ||
         (text.size() < THINK_CLOSE.size() && THINK_CLOSE.starts_with(text));
}

// New content of the first choice, `full` already holding it from `from`
// on: while the content may still hold thoughts, it is taken back and sorted
// into thoughts (a leading "<think>…</think>" block, or all up to a
// "</think>" that no "<think>" opened) and reply text, which goes back into
// `full`. A tag may arrive split over several pieces. Answers where the new
// reply text starts in `full`: 0 once a "</think>" took the text before it
// back.
std::size_t sort_content(SseAnswer& answer, std::string& full, std::size_t from) {
  using Phase = SseAnswer::Phase;
  if (answer.phase == Phase::Reply || full.size() == from) return from;
  // The usual reply text: no tag can begin in it.
  if (answer.phase == Phase::Untagged && answer.held.empty() &&
      full.find('<', from) == std::string::npos) {
    return from;
  }
  std::string text = std::move(answer.held);
  answer.held.clear();
  text.append(full, from);
  full.resize(from);
  std::string_view rest = text;
  if (answer.phase == Phase::Start) {
    const std::string_view body = unicode::trim_white_space_start(rest);
    // After thoughts in their own field the reply begins at its first
    // character that is not white space, as after a "</think>".
    if (answer.thought) rest = body;
    if (body.empty() || begins_a_tag(body)) {
      answer.held = rest;
      return from;
    }
    if (body.starts_with(THINK_OPEN)) {
      answer.phase = Phase::Thoughts;
      answer.thought_in_drain = true;
      rest = body.substr(THINK_OPEN.size());
    } else {
      answer.phase = Phase::Untagged;
    }
  }
  if (answer.phase == Phase::Untagged) {
    for (std::size_t at = rest.find('<');; at = rest.find('<', at + 1)) {
      if (at == std::string_view::npos) {
        full += rest;
        return from;
      }
      const std::string_view tail = rest.substr(at);
      if (tail.starts_with(THINK_OPEN)) {
        // A "<think>" within the reply: every tag after it is reply text.
        answer.phase = Phase::Reply;
        full += rest;
        return from;
      }
      if (tail.starts_with(THINK_CLOSE)) {
        // Everything before it was thoughts, the pieces handed on included.
        if (!is_white(full) || !is_white(rest.substr(0, at))) answer.thought = true;
        answer.thought_in_drain = true;
        answer.taken_back = true;
        full.clear();
        from = 0;
        answer.phase = Phase::AfterThoughts;
        rest.remove_prefix(at + THINK_CLOSE.size());
        break;
      }
      if (begins_a_tag(tail)) {
        full += rest.substr(0, at);
        answer.held = tail;
        return from;
      }
    }
  }
  if (answer.phase == Phase::Thoughts) {
    answer.thought_in_drain = true;
    const std::size_t close = rest.find(THINK_CLOSE);
    if (close == std::string_view::npos) {
      // Only a tail that could begin the closing tag is kept.
      const std::size_t open = rest.rfind('<');
      std::size_t keep = 0;
      if (open != std::string_view::npos && THINK_CLOSE.starts_with(rest.substr(open))) {
        keep = rest.size() - open;
      }
      if (!is_white(rest.substr(0, rest.size() - keep))) answer.thought = true;
      answer.held = rest.substr(rest.size() - keep);
      return from;
    }
    if (!is_white(rest.substr(0, close))) answer.thought = true;
    answer.phase = Phase::AfterThoughts;
    rest.remove_prefix(close + THINK_CLOSE.size());
  }
  // After the thoughts: the reply begins at its first character that is
  // not white space.
  rest = unicode::trim_white_space_start(rest);
  if (rest.empty()) return from;
  answer.phase = Phase::Reply;
  full += rest;
  return from;
}

// One read chunk into the answer: its signs, its content sorted, its new
// piece noted (the pieces before it dropped when it took them back).
void take_chunk(SseAnswer& answer, const ChunkSigns& signs, std::string& full, std::size_t before,
                std::vector<SsePiece>& pieces) {
  if (signs.failed) {
    // Whatever came with it, the answer failed.
    full.resize(before);
    answer.error = std::string(FINISHED_ON_ERROR);
    return;
  }
  answer.finished = answer.finished || signs.finished;
  if (signs.cut != CutShort::No) answer.cut = signs.cut;
  if (signs.reasoning) answer.thought = answer.thought_in_drain = true;
  const bool taken_back_before = answer.taken_back;
  const std::size_t start = sort_content(answer, full, before);
  if (answer.taken_back && !taken_back_before) pieces.clear();
  if (full.size() > start) pieces.push_back({start, full.size() - start});
}

void start_drain(SseAnswer& answer, std::vector<SsePiece>& pieces) {
  pieces.clear();
  answer.thought_in_drain = false;
  answer.taken_back = false;
}

// The data lines of one event, joined by line feeds as the event-stream
// format joins them; past the limit of a failure body the rest is dropped.
void keep_event_data(SseLineBuffer& buffer, std::string_view payload) {
  if (buffer.event_data.size() + payload.size() + 1 > ERROR_BODY_LIMIT) return;
  if (!buffer.event_data.empty()) buffer.event_data += '\n';
  buffer.event_data.append(payload);
}

// The end of an event (its blank line, or the end of the body): one named
// "error" fails the answer with the server's words.
void end_sse_event(SseLineBuffer& buffer) {
  if (buffer.error_event && buffer.event_has_data) {
    const std::string_view data = buffer.event_data;
    std::optional<std::string> message = in_stream_error(data, true);
    if (!message) message = data.empty() ? std::string(FINISHED_ON_ERROR) : cut_server_text(data);
    buffer.answer.error = std::move(message);
  }
  buffer.error_event = false;
  buffer.event_has_data = false;
  buffer.event_data.clear();
}

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// A text grows by doubling while it is small; past that it takes the room
// up to its limit at once, so that no later growth copies it whole (a few
// milliseconds near the limit) while a stop waits for the reading step.
constexpr std::size_t SMALL_TEXT = 64 * 1024;

void make_room(std::string& text, std::size_t more, std::size_t limit) {
  const std::size_t need = text.size() + more;
  if (need <= text.capacity() || need <= SMALL_TEXT) return;
  text.reserve(std::max(need, limit + SMALL_TEXT));
}

}  // namespace

void drain_sse_lines(SseLineBuffer& buffer, std::string& full_text, std::vector<SsePiece>& pieces) {
  SseAnswer& answer = buffer.answer;
  start_drain(answer, pieces);
  const std::string_view text = buffer.text;
  std::size_t start = 0;
  if (buffer.after_carriage_return && !text.empty()) {
    if (text.front() == '\n') start = 1;
    buffer.after_carriage_return = false;
  }
  // The bytes before `searched` hold no line end: a long line is read once,
  // not again for every chunk that extends it. A mark past the end belongs
  // to text that is gone.
  std::size_t from = std::max(start, buffer.searched <= text.size() ? buffer.searched : 0);
  // The next line feed and the next carriage return, each searched for
  // again only once the lines have passed it (a search for both characters
  // at once reads the text many times slower).
  std::size_t feed = text.find('\n', from);
  std::size_t carriage_return = text.find('\r', from);
  while (!answer.error) {
    if (feed < from) feed = text.find('\n', from);
    if (carriage_return < from) carriage_return = text.find('\r', from);
    const std::size_t end = std::min(feed, carriage_return);
    if (end == std::string_view::npos) break;
    const std::string_view line = trim_view(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r') {
      if (start == text.size()) buffer.after_carriage_return = true;
      else if (text[start] == '\n') ++start;
    }
    from = start;
    if (line.empty()) {
      end_sse_event(buffer);
      continue;
    }
    if (line.starts_with("error:")) {
      answer.error = in_stream_error(trim_view(line.substr(6)), true);
      continue;
    }
    if (line.starts_with("event:")) {
      buffer.error_event = trim_view(line.substr(6)) == "error";
      continue;
    }
    if (!line.starts_with("data:")) continue;
    buffer.event_has_data = true;
    const std::string_view payload = trim_view(line.substr(5));
    if (buffer.error_event) {
      keep_event_data(buffer, payload);
      continue;
    }
    if (payload.empty()) continue;
    if (payload == "[DONE]") {
      answer.finished = true;
      continue;
    }
    const std::size_t before = full_text.size();
    std::optional<std::string> error;
    const ChunkSigns signs = read_payload(payload, full_text, error);
    if (error) {
      answer.error = std::move(error);
      continue;
    }
    // An unreadable payload adds nothing, but an "event: error" later in
    // its event makes it the error's text.
    if (signs.readable) {
      take_chunk(answer, signs, full_text, before, pieces);
    } else {
      keep_event_data(buffer, payload);
    }
  }
  // One erase per chunk, so a chunk of many lines costs linear time.
  buffer.text.erase(0, start);
  buffer.searched = buffer.text.size();
}

void take_whole_answer(std::string_view body, SseAnswer& answer, std::string& full_text,
                       std::vector<SsePiece>& pieces) {
  start_drain(answer, pieces);
  answer.error = in_stream_error(unicode::trim_white_space_start(body), false);
  if (answer.error) return;
  json::Read<StreamChunk> chunk = parse_chat_completion(body);
  if (!chunk) {
    answer.error = "the answer cannot be read: " + cut_server_text(chunk.error().to_string());
    return;
  }
  // Read whole, it is finished, whatever its finish_reason says (which may
  // still say the server cut it).
  answer.finished = true;
  const std::size_t before = full_text.size();
  take_chunk(answer, signs_of(*chunk, full_text), full_text, before, pieces);
}

std::optional<SsePiece> finish_sse_answer(SseLineBuffer& buffer, std::string& full_text) {
  SseAnswer& answer = buffer.answer;
  if (!answer.error) end_sse_event(buffer);
  if (answer.error) return std::nullopt;
  const bool holds_reply =
      answer.phase == SseAnswer::Phase::Untagged ||
      (answer.phase == SseAnswer::Phase::Start && !is_white(answer.held));
  if (!holds_reply || answer.held.empty()) return std::nullopt;
  const SsePiece piece{full_text.size(), answer.held.size()};
  full_text += answer.held;
  answer.held.clear();
  answer.phase = SseAnswer::Phase::Reply;
  return piece;
}

void EventStream::append_text(std::string& to, std::string_view bytes, std::size_t limit) {
  make_room(to, bytes.size(), limit);
  // Valid text, the usual case, goes in as it is.
  if (decoder_.pending_size() == 0 && unicode::is_valid_utf8(bytes)) {
    to.append(bytes);
  } else {
    to += decoder_.feed(bytes);
  }
}

void EventStream::drain() {
  make_room(full_text_, lines_.text.size(), COMPLETION_TEXT_LIMIT);
  drain_sse_lines(lines_, full_text_, pieces_);
}

Status EventStream::feed(std::string_view bytes) {
  start_drain(lines_.answer, pieces_);
  // A byte-order mark at the start of the body is no text of it.
  std::string first;
  if (!started_) {
    start_.append(bytes);
    if (start_.size() < UTF8_BOM.size() && UTF8_BOM.starts_with(start_)) return {};
    started_ = true;
    first = std::move(start_);
    bytes = first;
    if (bytes.starts_with(UTF8_BOM)) bytes.remove_prefix(UTF8_BOM.size());
  }
  if (body_ != Body::Events) {
    append_text(whole_, bytes, COMPLETION_TEXT_LIMIT);
    if (body_ == Body::MaybeWhole) {
      // The first character that is not white space tells a JSON body
      // from events under the wrong name.
      const std::size_t at = whole_.find_first_not_of(" \t\r\n");
      if (at != std::string::npos) body_ = whole_[at] == '{' ? Body::Whole : Body::Events;
      if (body_ == Body::Events) {
        lines_.text = std::move(whole_);
        whole_.clear();
        drain();
      }
    }
    if (whole_.size() > COMPLETION_TEXT_LIMIT) {
      return fail(fmt::format("the answer is over the {} KiB limit", COMPLETION_TEXT_LIMIT / 1024));
    }
  } else {
    append_text(lines_.text, bytes, EVENT_LINE_LIMIT);
    drain();
  }
  if (lines_.text.size() > EVENT_LINE_LIMIT && !lines_.answer.error) {
    return fail(fmt::format("an event line is over the {} KiB limit", EVENT_LINE_LIMIT / 1024));
  }
  if (full_text_.size() + lines_.answer.held.size() > COMPLETION_TEXT_LIMIT) {
    return fail(fmt::format("the answer is over the {} KiB limit", COMPLETION_TEXT_LIMIT / 1024));
  }
  return {};
}

void EventStream::finish() {
  // The signs of the last chunk are told already.
  start_drain(lines_.answer, pieces_);
  if (body_ == Body::Whole) take_whole_answer(whole_, lines_.answer, full_text_, pieces_);
  if (lines_.answer.error) return;
  if (const std::optional<SsePiece> last = finish_sse_answer(lines_, full_text_)) pieces_.push_back(*last);
}

std::vector<std::string> drain_sse_lines(SseLineBuffer& buffer, std::string& full_text) {
  std::vector<SsePiece> found;
  drain_sse_lines(buffer, full_text, found);
  std::vector<std::string> pieces;
  pieces.reserve(found.size());
  for (const SsePiece& piece : found) pieces.push_back(full_text.substr(piece.start, piece.size));
  return pieces;
}

}  // namespace talvex::ai
