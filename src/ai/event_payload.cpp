// The full reader of the event stream: a "data:" payload that the fast
// reader gave up on, read as a `StreamChunk` or as an error the server sent
// inside the stream; the whole answer of a server that does not stream, read
// as one event; and the content of the first choice sorted into thoughts
// (kept out of the reply) and reply text.

#include "ai/event_payload.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "base/unicode.hpp"

namespace talvex::ai {

namespace sse {

namespace {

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

// What the reading of an error builds of a payload: the members that make
// it one and its message; the rest is only checked.
constexpr json::Field ERROR_FIELDS[] = {{"message", &json::SCALAR}};
constexpr json::Shape ERROR_SHAPE = json::Shape::record(ERROR_FIELDS);
constexpr json::Field ERROR_PAYLOAD_FIELDS[] = {
    {"error", &ERROR_SHAPE}, {"object", &json::SCALAR}, {"message", &json::SCALAR}};
constexpr json::Shape ERROR_PAYLOAD_SHAPE = json::Shape::record(ERROR_PAYLOAD_FIELDS);

// Where a value the strict reader read starts in its text.
std::size_t offset_of(std::string_view text, json::Position pos) {
  std::size_t at = 0;
  for (std::size_t line = 1; line < pos.line; ++line) at = text.find('\n', at) + 1;
  return at + pos.column - 1;
}

// The compact JSON of the value at `at` in `text`, which the strict reader
// has read, as the JSON library writes it (texts escaped the same, a lone
// surrogate as U+FFFD, numbers in the library's form, one beyond a double
// as null; a key given twice stays twice, as it came), and only as far as
// a text cut to `limit` characters shows it: however large the value, that
// is all it costs.
std::string compact_json(std::string_view text, std::size_t at, std::size_t limit) {
  std::string out;
  int depth = 0;
  // No character takes more than four bytes.
  while (at < text.size() && out.size() <= 4 * (limit + 1)) {
    const char c = text[at];
    std::size_t end = at + 1;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      at = end;
      continue;
    }
    if (c == '"') {
      while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      ++end;
      out += json::string_literal(json::parse(text.substr(at, end - at))->text);
    } else if (c == '{' || c == '[') {
      ++depth;
      out += c;
    } else if (c == '}' || c == ']') {
      --depth;
      out += c;
    } else if (c == ':' || c == ',') {
      out += c;
    } else {
      // A number or a word.
      end = std::min(text.find_first_of(" \t\r\n,]}", at), text.size());
      const std::string_view token = text.substr(at, end - at);
      if (c == 't' || c == 'f' || c == 'n') {
        out += token;
      } else {
        const nlohmann::ordered_json number = nlohmann::ordered_json::parse(token, nullptr, false);
        out += number.is_discarded() ? "null" : number.dump();
      }
    }
    at = end;
    if (depth == 0) break;
  }
  return out;
}

}  // namespace

// The message of an error the server sent inside a started stream, when the
// payload is one: a JSON object whose "error" is not null, whatever else it
// holds (routers pass a provider's failure on beside a choice), an error
// record ("object": "error", vLLM's), or the payload of an "error:" line
// (older llama.cpp), whose object is the error itself unless it wraps one in
// "error". The message is the error's "message" text, the error itself when
// it is a text, else its compact JSON. One reader decides, the strict one
// (its depth bounded, a lone surrogate read as U+FFFD), so that the error
// and its words never depend on which parser read them.
std::optional<std::string> in_stream_error(std::string_view payload, bool error_line) {
  if (payload.empty() || payload.front() != '{') return std::nullopt;
  const json::Read<json::Node> value = json::parse(payload, {.shape = &ERROR_PAYLOAD_SHAPE});
  if (!value) return std::nullopt;
  const json::Node* error = nullptr;
  if (const json::Node* wrapped = json::member(*value, "error")) {
    if (wrapped->kind != json::Kind::Null) error = wrapped;
  } else if (error_line) {
    error = &*value;
  }
  if (const json::Node* object = json::member(*value, "object");
      error == nullptr && object != nullptr && object->kind == json::Kind::String && object->text == "error") {
    error = &*value;
  }
  if (error == nullptr) return std::nullopt;
  if (error->kind == json::Kind::Object) {
    if (const json::Node* message = json::member(*error, "message");
        message != nullptr && message->kind == json::Kind::String) {
      return cut_server_text(message->text);
    }
  }
  if (error->kind == json::Kind::String) return cut_server_text(error->text);
  return cut_server_text(compact_json(payload, offset_of(payload, error->pos), SERVER_TEXT_LIMIT));
}

// One "data:" payload: its signs, its first choice's content appended to
// `full`, or the error it is (then nothing is appended).
ChunkSigns read_payload(std::string_view payload, std::string& full, std::optional<std::string>& error) {
  if (ChunkSigns signs; read_usual_chunk(payload, full, signs)) return signs;
  error = in_stream_error(payload, false);
  if (error) return {};
  json::Read<StreamChunk> chunk = parse_stream_chunk(payload);
  if (!chunk) return {};
  return signs_of(*chunk, full);
}

namespace {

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

}  // namespace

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

}  // namespace sse

void take_whole_answer(std::string_view body, SseAnswer& answer, std::string& full_text,
                       std::vector<SsePiece>& pieces) {
  sse::start_drain(answer, pieces);
  answer.error = sse::in_stream_error(unicode::trim_white_space_start(body), false);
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
  sse::take_chunk(answer, sse::signs_of(*chunk, full_text), full_text, before, pieces);
}

}  // namespace talvex::ai
