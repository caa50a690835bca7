// The Server-Sent Events side of a completion: lines cut off the decoded
// answer, each "data:" payload read for its first choice's content (the
// usual event read in place, anything else by the full reader), the signs
// of a finished answer, of thoughts and of an error sent inside the stream,
// and the thoughts at the start of the content kept out of the reply.

#include "ai/ai.hpp"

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
// "choices" is a list of objects, each with one "delta" object whose
// "content" is a text, null or missing, and at most one "finish_reason"; the
// first delta's "reasoning" and "reasoning_content" are noted when they are
// texts that are not empty; every other member is checked and skipped. It answers only where the full reader would answer the same, and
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

  // After a successful read: a choice's finish_reason was not null; the
  // first delta carried thoughts.
  bool finished() const { return finished_; }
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
               return skip(3);
             }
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
  bool reasoning_ = false;
};

// What one "data:" payload holds for the answer.
struct ChunkSigns {
  bool readable = false;  // a `StreamChunk`
  bool finished = false;  // a choice's finish_reason was given, not null
  bool reasoning = false; // the first choice carried thoughts
};

// The first choice's content of one "data:" payload, appended to `full`.
ChunkSigns append_first_content(std::string_view payload, std::string& full) {
  if (UsualChunk usual(payload); usual.read(full)) return {true, usual.finished(), usual.reasoning()};
  json::Read<StreamChunk> chunk = parse_stream_chunk(payload);
  if (!chunk) return {};
  ChunkSigns signs{.readable = true};
  for (const StreamChoice& choice : chunk->choices) signs.finished = signs.finished || choice.finished;
  if (chunk->choices.empty()) return signs;
  const Delta& delta = chunk->choices.front().delta;
  if (delta.content) full += *delta.content;
  signs.reasoning = (delta.reasoning && !delta.reasoning->empty()) ||
                    (delta.reasoning_content && !delta.reasoning_content->empty());
  return signs;
}

// The message of an error the server sent inside a started stream, when the
// payload is one: a JSON object with "error" and no "choices" (the error is
// its value), or the payload of an "error:" line (older llama.cpp), whose
// object is the error itself unless it wraps one in "error". The message is
// the error's "message" text, the error itself when it is a text, else its
// compact JSON; null is no error.
std::optional<std::string> in_stream_error(std::string_view payload, bool error_line) {
  // The strict reader first: it bounds the nesting the other parser meets.
  if (payload.empty() || payload.front() != '{' || !json::is_json_text(payload)) return std::nullopt;
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(payload, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto wrapped = value.find("error");
  const nlohmann::ordered_json* error = nullptr;
  if (wrapped != value.end() && !value.contains("choices")) {
    error = &*wrapped;
  } else if (error_line) {
    error = &value;
  }
  if (error == nullptr || error->is_null()) return std::nullopt;
  if (error->is_object()) {
    if (const auto message = error->find("message"); message != error->end() && message->is_string()) {
      return cut_server_text(message->get_ref<const std::string&>());
    }
  }
  if (error->is_string()) return cut_server_text(error->get_ref<const std::string&>());
  return cut_server_text(error->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool is_white(std::string_view text) { return unicode::trim_white_space_start(text).empty(); }

constexpr std::string_view THINK_OPEN = "<think>";
constexpr std::string_view THINK_CLOSE = "</think>";

// New content of the first choice, `full` already holding it from `from`
// on: while the reply has not begun, it is taken back and sorted into
// thoughts (a leading "<think>…</think>" block) and reply text, which goes
// back into `full`. A tag may arrive split over several pieces.
void sort_content(SseAnswer& answer, std::string& full, std::size_t from) {
  using Phase = SseAnswer::Phase;
  if (answer.phase == Phase::Reply || full.size() == from) return;
  std::string text = answer.held;
  text.append(full, from);
  full.resize(from);
  answer.held.clear();
  std::string_view rest = text;
  if (answer.phase == Phase::Start) {
    if (rest.size() < THINK_OPEN.size() && THINK_OPEN.starts_with(rest)) {
      answer.held = rest;
      return;
    }
    if (!rest.starts_with(THINK_OPEN)) {
      answer.phase = Phase::Reply;
      full += rest;
      return;
    }
    answer.phase = Phase::Thoughts;
    answer.thought_in_drain = true;
    rest.remove_prefix(THINK_OPEN.size());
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
      return;
    }
    if (!is_white(rest.substr(0, close))) answer.thought = true;
    answer.phase = Phase::AfterThoughts;
    rest.remove_prefix(close + THINK_CLOSE.size());
  }
  // After the block: the reply begins at its first character that is not
  // white space.
  rest = unicode::trim_white_space_start(rest);
  if (rest.empty()) return;
  answer.phase = Phase::Reply;
  full += rest;
}

}  // namespace

void drain_sse_lines(SseLineBuffer& buffer, std::string& full_text, std::vector<SsePiece>& pieces) {
  pieces.clear();
  SseAnswer& answer = buffer.answer;
  answer.thought_in_drain = false;
  const std::string_view text = buffer.text;
  std::size_t start = 0;
  // The bytes before `searched` hold no line feed: a long line is read once,
  // not again for every chunk that extends it. A mark past the end belongs
  // to text that is gone.
  std::size_t from = buffer.searched <= text.size() ? buffer.searched : 0;
  while (!answer.error) {
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) break;
    const std::string_view line = trim_view(text.substr(start, feed - start));
    start = feed + 1;
    from = start;
    if (line.starts_with("error:")) {
      answer.error = in_stream_error(trim_view(line.substr(6)), true);
      continue;
    }
    if (!line.starts_with("data:")) continue;
    const std::string_view payload = trim_view(line.substr(5));
    if (payload.empty()) continue;
    if (payload == "[DONE]") {
      answer.finished = true;
      continue;
    }
    const std::size_t before = full_text.size();
    const ChunkSigns signs = append_first_content(payload, full_text);
    // An unreadable payload adds nothing, unless it is an error object.
    if (!signs.readable) {
      answer.error = in_stream_error(payload, false);
      continue;
    }
    answer.finished = answer.finished || signs.finished;
    if (signs.reasoning) answer.thought = answer.thought_in_drain = true;
    sort_content(answer, full_text, before);
    if (full_text.size() == before) continue;
    pieces.push_back({before, full_text.size() - before});
  }
  // One erase per chunk, so a chunk of many lines costs linear time.
  buffer.text.erase(0, start);
  buffer.searched = buffer.text.size();
}

std::optional<SsePiece> finish_sse_answer(SseLineBuffer& buffer, std::string& full_text) {
  SseAnswer& answer = buffer.answer;
  if (answer.phase != SseAnswer::Phase::Start || answer.held.empty()) return std::nullopt;
  const SsePiece piece{full_text.size(), answer.held.size()};
  full_text += answer.held;
  answer.held.clear();
  answer.phase = SseAnswer::Phase::Reply;
  return piece;
}

Status EventStream::feed(std::string_view bytes) {
  // Valid text, the usual case, goes to the line buffer as it is.
  if (decoder_.pending_size() == 0 && unicode::is_valid_utf8(bytes)) {
    lines_.text.append(bytes);
  } else {
    lines_.text += decoder_.feed(bytes);
  }
  drain_sse_lines(lines_, full_text_, pieces_);
  if (lines_.text.size() > EVENT_LINE_LIMIT && !lines_.answer.error) {
    return fail(fmt::format("an event line is over the {} KiB limit", EVENT_LINE_LIMIT / 1024));
  }
  if (full_text_.size() > COMPLETION_TEXT_LIMIT) {
    return fail(fmt::format("the answer is over the {} KiB limit", COMPLETION_TEXT_LIMIT / 1024));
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

}  // namespace talvex::ai
