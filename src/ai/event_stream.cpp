// The Server-Sent Events side of a completion, its line framing: the
// decoded answer (a byte-order mark skipped, a character split between
// network chunks kept whole) cut into lines at any of the format's three line
// ends, "error:" lines and events named "error", and each "data:" payload
// handed to the readers of event_payload.hpp (the fast one of the usual
// chunk, then the full one); the limits on what an answer may make it keep.

#include "ai/ai.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ai/event_payload.hpp"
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
    std::optional<std::string> message = sse::in_stream_error(data, true);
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
  sse::start_drain(answer, pieces);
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
      answer.error = sse::in_stream_error(trim_view(line.substr(6)), true);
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
    const sse::ChunkSigns signs = sse::read_payload(payload, full_text, error);
    if (error) {
      answer.error = std::move(error);
      continue;
    }
    // An unreadable payload adds nothing, but an "event: error" later in
    // its event makes it the error's text.
    if (signs.readable) {
      sse::take_chunk(answer, signs, full_text, before, pieces);
    } else {
      keep_event_data(buffer, payload);
    }
  }
  // One erase per chunk, so a chunk of many lines costs linear time.
  buffer.text.erase(0, start);
  buffer.searched = buffer.text.size();
}

std::optional<SsePiece> finish_sse_answer(SseLineBuffer& buffer, std::string& full_text) {
  SseAnswer& answer = buffer.answer;
  if (!answer.error) end_sse_event(buffer);
  if (answer.error) return std::nullopt;
  const bool holds_reply =
      answer.phase == SseAnswer::Phase::Untagged ||
      (answer.phase == SseAnswer::Phase::Start &&
       !unicode::trim_white_space_start(answer.held).empty());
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
  sse::start_drain(lines_.answer, pieces_);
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
      // from events.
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
  sse::start_drain(lines_.answer, pieces_);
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
