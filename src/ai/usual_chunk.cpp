// The fast reader of the event stream: the usual chunk of the servers read
// in place, without building a tree, where the full reader would read it the
// same; anything else is left to the full reader (event_payload.cpp).

#include "ai/event_payload.hpp"

#include <optional>
#include <string>

#include "base/unicode.hpp"

namespace talvex::ai::sse {

namespace {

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

  // After a successful read: a choice's finish_reason was neither null nor
  // "", was "error", or named a cut; the first delta carried thoughts.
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
        if (!more() || peek() != '"') {
          finished_ = true;
          return skip(3);
        }
        std::string_view reason;
        if (!plain_string(reason)) return false;
        // The empty reason is no finish either.
        if (reason.empty()) return true;
        finished_ = true;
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

}  // namespace

bool read_usual_chunk(std::string_view payload, std::string& full, ChunkSigns& signs) {
  UsualChunk usual(payload);
  if (!usual.read(full)) return false;
  signs = {true, usual.finished(), usual.failed(), usual.reasoning(), usual.cut()};
  return true;
}

}  // namespace talvex::ai::sse
