// The client's pure pieces: addresses, the request body, the readers of
// the records the server sends, the health record and the server's texts
// cut for an error.

#include "ai/ai.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/echo.hpp"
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
constexpr json::Field DELTA_FIELDS[] = {
    {"content", &json::SCALAR}, {"reasoning", &json::SCALAR}, {"reasoning_content", &json::SCALAR}};
constexpr json::Shape DELTA_SHAPE = json::Shape::record(DELTA_FIELDS);
constexpr json::Field CHOICE_FIELDS[] = {{"delta", &DELTA_SHAPE}, {"finish_reason", &json::SCALAR}};
constexpr json::Shape CHOICE_SHAPE = json::Shape::record(CHOICE_FIELDS);
constexpr json::Shape CHOICES_SHAPE = json::Shape::list(&CHOICE_SHAPE);
constexpr json::Field CHUNK_FIELDS[] = {{"choices", &CHOICES_SHAPE}};
constexpr json::Shape CHUNK_SHAPE = json::Shape::record(CHUNK_FIELDS);
// A whole completion: each choice's "message" has the fields of a delta.
constexpr json::Field WHOLE_CHOICE_FIELDS[] = {{"message", &DELTA_SHAPE}, {"finish_reason", &json::SCALAR}};
constexpr json::Shape WHOLE_CHOICE_SHAPE = json::Shape::record(WHOLE_CHOICE_FIELDS);
constexpr json::Shape WHOLE_CHOICES_SHAPE = json::Shape::list(&WHOLE_CHOICE_SHAPE);
constexpr json::Field WHOLE_FIELDS[] = {{"choices", &WHOLE_CHOICES_SHAPE}};
constexpr json::Shape WHOLE_SHAPE = json::Shape::record(WHOLE_FIELDS);

constexpr json::Field MODEL_ENTRY_FIELDS[] = {{"id", &json::SCALAR}};
constexpr json::Shape MODEL_ENTRY_SHAPE = json::Shape::record(MODEL_ENTRY_FIELDS);
constexpr json::Shape MODEL_ENTRIES_SHAPE = json::Shape::list(&MODEL_ENTRY_SHAPE);
constexpr json::Field MODELS_FIELDS[] = {{"data", &MODEL_ENTRIES_SHAPE}};
constexpr json::Shape MODELS_SHAPE = json::Shape::record(MODELS_FIELDS);

// Thoughts are never shown, so a value of another kind is no reason to
// lose the chunk's content: it reads as absent.
json::Read<std::optional<std::string>> read_text_if_text(const json::Node& node) {
  if (node.kind != json::Kind::String) return std::optional<std::string>{};
  return std::optional<std::string>{node.text};
}

// A finish chunk may come without a delta, or with a null one.
json::Read<Delta> read_delta_or_null(const json::Node& node) {
  if (node.kind == json::Kind::Null) return Delta{};
  return read_delta(node);
}

// The choice's "message" (a whole completion) or "delta" (a chunk), then
// its "finish_reason": given, not null and not the empty text finishes it
// (servers send "" on the deltas before the end), "error" fails it,
// "length", "content_filter" and "abort" say the server cut it.
json::Read<StreamChoice> read_choice(const json::Node& node, std::string_view record,
                                     const json::Shape& shape) {
  StreamChoice choice;
  json::Record r(node, record, shape);
  r.optional(0, choice.delta, read_delta_or_null);
  if (const json::Node* reason = r.get(1)) {
    choice.finished = reason->kind != json::Kind::Null &&
                      !(reason->kind == json::Kind::String && reason->text.empty());
    if (reason->kind == json::Kind::String) {
      choice.failed = reason->text == "error";
      choice.cut = cut_short_by(reason->text);
    }
  }
  return r.finish(std::move(choice));
}

json::Read<StreamChunk> read_whole_completion(const json::Node& node) {
  StreamChunk chunk;
  json::Record r(node, "struct ChatCompletion", WHOLE_SHAPE);
  r.required(0, chunk.choices, json::list_of<StreamChoice>([](const json::Node& choice) {
               return read_choice(choice, "struct CompletionChoice", WHOLE_CHOICE_SHAPE);
             }));
  return r.finish(std::move(chunk));
}

// A fresh Ollama with no model pulled answers "data": null.
json::Read<std::vector<ModelEntry>> read_model_entries(const json::Node& node) {
  if (node.kind == json::Kind::Null) return std::vector<ModelEntry>{};
  return json::read_list_of<ModelEntry>(node, read_model_entry);
}

}  // namespace

CutShort cut_short_by(std::string_view finish_reason) {
  if (finish_reason == "length") return CutShort::AtLength;
  if (finish_reason == "content_filter") return CutShort::ByFilter;
  if (finish_reason == "abort") return CutShort::Aborted;
  return CutShort::No;
}

json::Read<Delta> read_delta(const json::Node& node) {
  Delta delta;
  json::Record r(node, "struct Delta", DELTA_SHAPE);
  r.optional(0, delta.content, json::read_optional_string);
  r.optional(1, delta.reasoning, read_text_if_text);
  r.optional(2, delta.reasoning_content, read_text_if_text);
  return r.finish(std::move(delta));
}

json::Read<StreamChoice> read_stream_choice(const json::Node& node) {
  return read_choice(node, "struct StreamChoice", CHOICE_SHAPE);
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
  r.required(0, models.data, read_model_entries);
  return r.finish(std::move(models));
}

json::Read<StreamChunk> parse_stream_chunk(std::string_view text) {
  return json::parse_as<StreamChunk>(text, read_stream_chunk, {.shape = &CHUNK_SHAPE});
}

json::Read<StreamChunk> parse_chat_completion(std::string_view text) {
  return json::parse_as<StreamChunk>(text, read_whole_completion, {.shape = &WHOLE_SHAPE});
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

// --- Server texts -------------------------------------------------------------

std::string cut_server_text(std::string_view text, std::size_t limit) {
  return cut_text(text, limit);
}

}  // namespace talvex::ai
