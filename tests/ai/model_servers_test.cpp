// The answers of the model servers users run (Ollama, llama.cpp, vLLM,
// LM Studio, 9router, sse-starlette based servers), rebuilt from what each
// sends, through the client over loopback: every complete answer gives its
// reply text without thoughts, and every error sent inside a stream, every
// answer cut short and every answer without reply text is a failure, never
// an empty or half success. The same shapes through the popup's command.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai.hpp"
#include "ai/ai_action.hpp"
#include "ai/http_client.hpp"
#include "platform/fake/clock.hpp"
#include "support/script_server.hpp"

namespace talvex::ai {
namespace {

using namespace std::chrono_literals;
namespace ts = talvex::testing;
namespace step = ts::step;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// --- The servers' chunks ------------------------------------------------------

std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

std::string ollama(const std::string& delta, const std::string& finish = "null") {
  return event(R"({"id":"chatcmpl-245","object":"chat.completion.chunk","created":1759000000,)"
               R"("model":"qwen3:8b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":)" +
               delta + R"(,"finish_reason":)" + finish + "}]}");
}

std::string llama_cpp(const std::string& delta, const std::string& finish = "null",
                      const std::string& extra = "") {
  return event(R"({"choices":[{"finish_reason":)" + finish + R"(,"index":0,"delta":)" + delta +
               "}],\"created\":1759000000,\"id\":\"chatcmpl-x\",\"model\":\"qwen3-8b.gguf\","
               "\"system_fingerprint\":\"b6000\",\"object\":\"chat.completion.chunk\"" +
               extra + "}");
}

std::string vllm(const std::string& delta, const std::string& finish = "null") {
  return event(R"({"id":"chatcmpl-9","object":"chat.completion.chunk","created":1759000000,)"
               R"("model":"Qwen/Qwen3-8B","choices":[{"index":0,"delta":)" + delta +
               R"(,"logprobs":null,"finish_reason":)" + finish + R"(,"stop_reason":null}]})");
}

const std::string DONE = "data: [DONE]\n\n";

// The same lines ended by lone carriage returns, which the event-stream
// format allows as well.
std::string cr(std::string lines) {
  std::replace(lines.begin(), lines.end(), '\n', '\r');
  return lines;
}
const std::string TIMINGS =
    R"(,"timings":{"prompt_n":12,"prompt_ms":40.1,"predicted_n":3,"predicted_ms":90.2})";

// --- Playing them -------------------------------------------------------------

// How the connection ends after the writes: in order (a chunked body with
// its last chunk), closed before a chunked body's last chunk, or reset
// (before it too).
enum class End { InOrder, Close, Reset };

// One answer: the body's writes after a head of the status (an event stream
// unless named otherwise), chunked as most servers send it or ended by
// closing the connection.
struct Answer {
  std::vector<std::string> writes;
  bool chunked = true;
  std::string content_type = "text/event-stream";
  End end = End::InOrder;
  int status = 200;
};

ts::Script play(const Answer& answer) {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", answer.content_type}};
  if (answer.chunked) headers.emplace_back("Transfer-Encoding", "chunked");
  ts::Script script{step::send(ts::http_head(answer.status, http::reason_phrase(answer.status), headers))};
  for (const std::string& write : answer.writes) {
    script.push_back(step::send(answer.chunked ? ts::chunk(write) : write));
    script.push_back(step::pause(3ms));
  }
  if (answer.end == End::Reset) {
    script.push_back(step::reset());
  } else if (answer.chunked && answer.end == End::InOrder) {
    script.push_back(step::send(ts::LAST_CHUNK));
  }
  return script;
}

struct Outcome {
  Result<std::string> result = fail("not run");
  std::vector<std::string> pieces;  // those taken back left out
  int thinking = 0;                 // signs of thoughts, take-backs included
  int taken_back = 0;               // take-backs of the pieces so far
};

Outcome complete(const ts::Script& script, os::Clock* clock = nullptr) {
  ts::ScriptServer server(script);
  Outcome out;
  out.result = stream_chat_completion(
      {.endpoint = server.endpoint(),
       .model = "m",
       .messages = {{"user", "hi"}},
       .on_piece = [&](const std::string& piece) { out.pieces.push_back(piece); },
       .on_thinking =
           [&](ThoughtSign sign) {
             ++out.thinking;
             if (sign == ThoughtSign::TakeBack) {
               ++out.taken_back;
               out.pieces.clear();
             }
           },
       .clock = clock});
  return out;
}

// What a case expects: the reply text, or the exact error (and, where it
// matters, what its pieces handed on: the reply as far as it came).
struct Expected {
  bool ok;
  std::string text;
  bool thinks = false;  // at least one sign of thoughts came
  std::optional<std::string> pieces{};
  bool reset = false;  // the failure is the reset's (see `reset_texts`)
};
Expected reply(std::string text, bool thinks = false) { return {true, std::move(text), thinks}; }
Expected error(std::string_view text, bool thinks = false) { return {false, std::string(text), thinks}; }
Expected cut(std::string_view text, std::string pieces, bool thinks = false) {
  return {false, std::string(text), thinks, std::move(pieces)};
}
// Failed by the reset that ended it before the answer had finished, the
// reply as far as it came handed on.
Expected broken(std::string pieces) { return {false, {}, false, std::move(pieces), true}; }

// What a reset after the writes reads as. Under Wine the scripted server's
// reset reaches the client as an orderly close (see tests/CMakeLists.txt),
// which reads as the end of the body's framing.
std::vector<std::string> reset_texts(const Answer& answer) {
  std::vector<std::string> texts = {"stream error: connection reset by peer"};
#ifdef _WIN32
  texts.push_back(answer.chunked ? "stream error: connection closed before the body was complete"
                                 : std::string(STREAM_UNFINISHED_ERROR));
#else
  (void)answer;
#endif
  return texts;
}

struct Shape {
  std::string name;
  Answer answer;
  Expected expected;
};

std::vector<Shape> shapes() {
  const std::string long_message(2 * SERVER_TEXT_LIMIT, 'e');
  const std::string not_found = R"({"error":{"message":"model 'x' not found"}})";
  return {
      // Complete answers.
      {"Ollama: role and content in one chunk, escapes, the finish chunk and [DONE] in one write",
       {{ollama(R"({"role":"assistant","content":"Use \u003cb\u003e \u0026 "})"),
         ollama(R"({"content":"go"})"), ollama("{}", R"("stop")") + DONE}},
       reply("Use <b> & go")},
      {"llama.cpp: content null in the role chunk, pings, timings in the last chunk",
       {{llama_cpp(R"({"role":"assistant","content":null})"), ":\n\n", llama_cpp(R"({"content":"Hel"})"),
         ":\n\n" + llama_cpp(R"({"content":"lo"})"), llama_cpp("{}", R"("stop")", TIMINGS), DONE}},
       reply("Hello")},
      {"vLLM: empty content in the role chunk, logprobs and stop_reason",
       {{vllm(R"({"role":"assistant","content":""})"), vllm(R"({"content":"Hi"})"),
         vllm(R"({"content":""})", R"("stop")"), DONE}},
       reply("Hi")},
      {"usage in a last chunk without choices",
       {{ollama(R"({"content":"ok"})"), ollama("{}", R"("stop")"),
         event(R"({"id":"x","choices":[],"usage":{"prompt_tokens":5,"completion_tokens":1}})"), DONE}},
       reply("ok")},
      {"9router: one write per line, [DONE] twice",
       {{"data: " + std::string(R"({"choices":[{"delta":{"content":"a"}}]})") + "\n", "\n",
         "data: " + std::string(R"({"choices":[{"delta":{"content":"b"},"finish_reason":"stop"}]})") + "\n",
         "\n", "data: [DONE]\n", "\n", "data: [DONE]\n", "\n"},
        false},
       reply("ab")},
      {"sse-starlette: CRLF line ends and ping comments",
       {{": ping - 2025-01-01 00:00:00\r\n\r\n", "data: " + std::string(R"({"choices":[{"delta":{"content":"x"}}]})") + "\r\n\r\n",
         ": ping\r\n\r\n", "data: " + std::string(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + "\r\n\r\n",
         "data: [DONE]\r\n\r\n"}},
       reply("x")},
      {"lone carriage returns as line ends",
       {{cr(ollama(R"({"role":"assistant","content":"Hel"})")), cr(ollama(R"({"content":"lo"})")),
         cr(ollama("{}", R"("stop")") + DONE)}},
       reply("Hello")},
      {"carriage returns and line feeds split between writes",
       {{"data: " + std::string(R"({"choices":[{"delta":{"content":"x"}}]})") + "\r", "\n\r",
         "\nevent: message\r", "\ndata: " + std::string(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + "\r\n\r\n",
         "data: [DONE]\r\n\r\n"}},
       reply("x")},
      {"a finish chunk without [DONE]", {{ollama(R"({"content":"ok"})"), ollama("{}", R"("stop")")}}, reply("ok")},
      {"[DONE] without a finish chunk", {{ollama(R"({"content":"ok"})"), DONE}}, reply("ok")},
      // Proxies in front of the servers that leave the empty delta out of the
      // finish chunk, or write it as null, and end without [DONE] (the
      // reference names none of them).
      {"a finish chunk without a delta, no [DONE]",
       {{ollama(R"({"content":"ok"})"), event(R"({"choices":[{"index":0,"finish_reason":"stop"}]})")}}, reply("ok")},
      {"a finish chunk with a null delta, no [DONE]",
       {{ollama(R"({"content":"ok"})"), event(R"({"choices":[{"index":0,"delta":null,"finish_reason":"stop"}]})")}},
       reply("ok")},
      // A server or proxy that writes a byte-order mark before its text.
      {"a byte-order mark before the first event",
       {{"\xEF\xBB\xBF" + ollama(R"({"content":"ok"})"), ollama("{}", R"("stop")") + DONE}}, reply("ok")},
      {"lines that do not parse are still skipped",
       {{"data: not json\n\n", event(R"({"object":"x"})"), event(R"({"choices":[{"delta":{"content":5}}]})"),
         ollama(R"({"content":"kept"})"), "event: message\nid: 3\nretry: 10\n\n", ollama("{}", R"("stop")"), DONE}},
       reply("kept")},

      // Thoughts.
      {"Ollama thinking: delta.reasoning before the content",
       {{ollama(R"({"role":"assistant","content":"","reasoning":"The user"})"),
         ollama(R"({"content":"","reasoning":" greets me."})"), ollama(R"({"content":"Hello!"})"),
         ollama("{}", R"("stop")") + DONE}},
       reply("Hello!", true)},
      {"llama.cpp thinking: delta.reasoning_content",
       {{llama_cpp(R"({"role":"assistant","content":null})"),
         llama_cpp(R"({"reasoning_content":"Think."})"), llama_cpp(R"({"content":"Done."})"),
         llama_cpp("{}", R"("stop")", TIMINGS), DONE}},
       reply("Done.", true)},
      {"vLLM thinking: delta.reasoning with content null",
       {{vllm(R"({"role":"assistant","content":null,"reasoning":"hm"})"), vllm(R"({"content":"Yes"})"),
         vllm("{}", R"("stop")"), DONE}},
       reply("Yes", true)},
      {"the budget ran out inside the thinking",
       {{ollama(R"({"role":"assistant","content":"","reasoning":"Let me"})"),
         ollama(R"({"content":"","reasoning":" think about"})"), ollama("{}", R"("length")") + DONE}},
       error(ONLY_THOUGHTS_ERROR, true)},
      {"<think> in the content, every tag split across chunks",
       {{ollama(R"({"role":"assistant","content":"<th"})"), ollama(R"({"content":"ink>\nThe user"})"),
         ollama(R"({"content":" asks.\n</thi"})"), ollama(R"({"content":"nk>\n\n"})"),
         ollama(R"({"content":"Sure, "})"), ollama(R"({"content":"done </think> here."})"),
         ollama("{}", R"("stop")") + DONE}},
       reply("Sure, done </think> here.", true)},
      {"<think> escaped as Ollama writes it, the reply in the same chunk",
       {{ollama(R"({"content":"\u003cthink\u003e\nok\n\u003c/think\u003e\n\nAnswer"})"), ollama("{}", R"("stop")") + DONE}},
       reply("Answer", true)},
      {"content that starts with < but not <think>",
       {{ollama(R"({"content":"<"})"), ollama(R"({"content":"b>bold</b>"})"), ollama("{}", R"("stop")") + DONE}},
       reply("<b>bold</b>")},
      {"content that is only a beginning of <think>",
       {{ollama(R"({"content":"<thi"})"), ollama("{}", R"("stop")") + DONE}}, reply("<thi")},
      {"a <think> block that never closes",
       {{ollama(R"({"content":"<think>\nhmm"})"), ollama("{}", R"("length")") + DONE}},
       error(ONLY_THOUGHTS_ERROR, true)},
      // Reasoning models whose chat template opens the block in the prompt
      // (the distilled reasoning models), served with the server's reasoning
      // parsing off (llama.cpp --reasoning-format none, vLLM without a
      // reasoning parser, older Ollama): only the closing tag comes.
      {"the template opened the thoughts: only </think> comes",
       {{ollama(R"({"role":"assistant","content":"I ponder"})"), ollama(R"({"content":".\n</think>\n\n"})"),
         ollama(R"({"content":"Hello world."})"), ollama("{}", R"("stop")") + DONE}},
       reply("Hello world.", true)},
      {"the template opened the thoughts: </think> split, the reply in its chunk",
       {{llama_cpp(R"({"role":"assistant","content":null})"), llama_cpp(R"({"content":"I ponder.\n</th"})"),
         llama_cpp(R"({"content":"ink>\n\nHello"})"), llama_cpp(R"({"content":" world."})"),
         llama_cpp("{}", R"("stop")", TIMINGS), DONE}},
       reply("Hello world.", true)},
      {"the template opened the thoughts: </think>, the reply and the end in the last write",
       {{ollama(R"({"role":"assistant","content":"I ponder."})"),
         ollama(R"({"content":"\n</think>\n\nHello"})") + ollama("{}", R"("stop")") + DONE}},
       reply("Hello", true)},
      {"the template opened the thoughts and the budget ran out in them",
       {{vllm(R"({"role":"assistant","content":""})"), vllm(R"({"content":"I ponder.\n</think>\n\n"})"),
         vllm("{}", R"("length")"), DONE}},
       error(ONLY_THOUGHTS_ERROR, true)},
      // The same models when the template did not open it: no </think>, all
      // reply text.
      {"no </think> at all: reply text as it came",
       {{ollama(R"({"content":"I ponder, "})"), ollama(R"({"content":"then answer."})"), ollama("{}", R"("stop")") + DONE}},
       reply("I ponder, then answer.")},
      {"a <think> within the reply: a later </think> is reply text too",
       {{ollama(R"({"content":"Use <think> and "})"), ollama(R"({"content":"</think> tags."})"), ollama("{}", R"("stop")") + DONE}},
       reply("Use <think> and </think> tags.")},
      // llama.cpp --reasoning-format none and older Ollama: a model whose
      // first token is a line break before its <think>.
      {"white space before <think> still opens the thoughts",
       {{ollama(R"({"role":"assistant","content":"\n"})"), ollama(R"({"content":" <think>\nplan\n</think>\n\n"})"),
         ollama(R"({"content":"Answer"})"), ollama("{}", R"("stop")") + DONE}},
       reply("Answer", true)},
      {"an empty <think> block and no reply",
       {{ollama(R"({"content":"<think>\n\n</think>\n\n"})"), ollama("{}", R"("stop")") + DONE}},
       error(NO_ANSWER_TEXT_ERROR, true)},
      // llama.cpp --reasoning-format deepseek with a template that opens the
      // thoughts: the reply after them begins with blank lines.
      {"llama.cpp: reasoning_content, then content that starts with blank lines",
       {{llama_cpp(R"({"role":"assistant","content":null})"), llama_cpp(R"({"reasoning_content":"Ann asks."})"),
         llama_cpp(R"({"content":"\n"})"), llama_cpp(R"({"content":"\n"})"), llama_cpp(R"({"content":"Vis"})"),
         llama_cpp(R"({"content":"it at 5.\n\nThen"})"), llama_cpp("{}", R"("stop")", TIMINGS), DONE}},
       reply("Visit at 5.\n\nThen", true)},
      {"Ollama: reasoning, then blank lines and the reply in one chunk",
       {{ollama(R"({"role":"assistant","content":"","reasoning":"Hm."})"), ollama(R"({"content":"\n\n \tYes."})"),
         ollama("{}", R"("stop")") + DONE}},
       reply("Yes.", true)},
      {"no content at all", {{ollama(R"({"role":"assistant","content":""})"), ollama("{}", R"("stop")") + DONE}},
       error(NO_ANSWER_TEXT_ERROR)},
      // Nothing of it is handed on: the page has no text to show.
      {"white space only",
       {{ollama(R"({"content":"\n  \t"})"), ollama(R"({"content":"\n\n\n"})"), ollama("{}", R"("stop")") + DONE}},
       cut(NO_ANSWER_TEXT_ERROR, "")},
      {"white space only, cut at the length limit",
       {{llama_cpp(R"({"content":"\n\n"})"), llama_cpp("{}", R"("length")", TIMINGS), DONE}},
       cut(NO_ANSWER_TEXT_ERROR, "")},
      // Characters that draw nothing are no answer text either, though
      // they are no white space.
      {"a byte-order mark alone",
       {{ollama(R"({"content":"\ufeff"})"), ollama("{}", R"("stop")") + DONE}},
       error(NO_ANSWER_TEXT_ERROR)},
      {"zero-width characters and white space, in pieces",
       {{llama_cpp(R"({"content":"\n\u200b"})"), llama_cpp(R"({"content":" \u2060\u200d\u200e\n"})"),
         llama_cpp("{}", R"("stop")", TIMINGS), DONE}},
       error(NO_ANSWER_TEXT_ERROR)},

      // Cut at the server's limit: finished in order, but not whole.
      {"llama.cpp: cut at its length limit",
       {{llama_cpp(R"({"role":"assistant","content":null})"), llama_cpp(R"({"content":"The meeting"})"),
         llama_cpp(R"({"content":" is at"})"), llama_cpp("{}", R"("length")", TIMINGS), DONE}},
       cut(CUT_AT_LENGTH_ERROR, "The meeting is at")},
      {"Ollama: cut at its length limit, the end in one write",
       {{ollama(R"({"role":"assistant","content":"Sure, I"})"), ollama("{}", R"("length")") + DONE}},
       cut(CUT_AT_LENGTH_ERROR, "Sure, I")},
      {"vLLM: cut at its length limit in the chunk with the last content",
       {{vllm(R"({"role":"assistant","content":""})"), vllm(R"({"content":"Hi th"})", R"("length")"), DONE}},
       cut(CUT_AT_LENGTH_ERROR, "Hi th")},
      {"cut at the length limit after thoughts in their own field",
       {{llama_cpp(R"({"reasoning_content":"Think."})"), llama_cpp(R"({"content":"\n\nVis"})"),
         llama_cpp("{}", R"("length")", TIMINGS), DONE}},
       cut(CUT_AT_LENGTH_ERROR, "Vis", true)},
      {"a router: stopped by the content filter",
       {{ollama(R"({"content":"Here is how"})"), ollama("{}", R"("content_filter")") + DONE}},
       cut(CUT_BY_FILTER_ERROR, "Here is how")},
      {"a finish_reason written with an escape still cuts",
       {{ollama(R"({"content":"Sure"})"), ollama("{}", R"("\u006cength")") + DONE}},
       cut(CUT_AT_LENGTH_ERROR, "Sure")},
      // vLLM ends a request its engine gave up (a shutdown, a failed
      // transfer) as finished, with the text so far.
      {"vLLM: a request its engine aborted",
       {{vllm(R"({"role":"assistant","content":""})"), vllm(R"({"content":"The meeting"})"), vllm(R"({"content":" is"})"),
         vllm("{}", R"("abort")"), DONE}},
       cut(CUT_BY_ABORT_ERROR, "The meeting is")},
      // Other reasons end a whole answer.
      {"finished for a tool call",
       {{ollama(R"({"content":"ok"})"), ollama("{}", R"("tool_calls")") + DONE}}, reply("ok")},
      {"finished for a reason nobody lists",
       {{ollama(R"({"content":"ok"})"), ollama("{}", R"("eos")") + DONE}}, reply("ok")},

      // A server or proxy that resets the connection once the stream has
      // finished, before the body's framing ended: the answer had come.
      {"a reset after [DONE], before the last chunk",
       {{ollama(R"({"content":"Hel"})"), ollama(R"({"content":"lo"})"), ollama("{}", R"("stop")") + DONE}, true,
        "text/event-stream", End::Reset},
       reply("Hello")},
      {"a reset after the finish chunk, the body read to the close",
       {{ollama(R"({"content":"ok"})"), ollama("{}", R"("stop")")}, false, "text/event-stream", End::Reset}, reply("ok")},
      {"a reset after a cut at the length limit",
       {{ollama(R"({"content":"Sure, I"})"), ollama("{}", R"("length")") + DONE}, true, "text/event-stream", End::Reset},
       cut(CUT_AT_LENGTH_ERROR, "Sure, I")},
      // Ollama's OpenAI layer once sent an empty finish_reason on every
      // chunk, sglang too, and routers send one on intermediate deltas: it
      // is no finish, so the answer of a server that dies then is cut.
      {"an empty finish_reason on every chunk, then a reset",
       {{ollama(R"({"role":"assistant","content":"Hello"})", R"("")"), ollama(R"({"content":" world"})", R"("")")},
        true, "text/event-stream", End::Reset},
       broken("Hello world")},
      {"an empty finish_reason on every chunk, then a reset, the body read to the close",
       {{ollama(R"({"role":"assistant","content":"Hello"})", R"("")"), ollama(R"({"content":" world"})", R"("")")},
        false, "text/event-stream", End::Reset},
       broken("Hello world")},
      {"one early empty finish_reason, later ones null, then a reset",
       {{ollama(R"({"role":"assistant","content":"Hello"})", R"("")"), ollama(R"({"content":" world"})")}, true,
        "text/event-stream", End::Reset},
       broken("Hello world")},
      // An escaped key leaves these to the full reader.
      {"empty finish_reasons in chunks only the full reader reads, then a reset",
       {{event(R"({"choices":[{"delta":{"content":"Hello"},"finish_reason":""}],"\u0069d":"x"})"),
         event(R"({"choices":[{"delta":{"content":" world"},"finish_reason":""}],"\u0069d":"x"})")},
        true, "text/event-stream", End::Reset},
       broken("Hello world")},
      {"empty finish_reasons, the body ends in order without a finish", {{ollama(R"({"content":"Hello"})", R"("")")}},
       cut(STREAM_UNFINISHED_ERROR, "Hello")},
      {"empty finish_reasons, then stop, then a reset before [DONE]",
       {{ollama(R"({"content":"Hello"})", R"("")"), ollama(R"({"content":" world."})", R"("")"),
         ollama("{}", R"("stop")")},
        true, "text/event-stream", End::Reset},
       reply("Hello world.")},
      {"empty finish_reasons, then stop and [DONE]",
       {{ollama(R"({"content":"Hello"})", R"("")"), ollama(R"({"content":" world."})", R"("")"),
         ollama("{}", R"("stop")") + DONE}},
       reply("Hello world.")},
      {"empty finish_reasons, then stop, no [DONE]",
       {{ollama(R"({"content":"Hello"})", R"("")"), ollama(R"({"content":" world."})", R"("stop")")}},
       reply("Hello world.")},

      // Errors inside the stream and answers cut short.
      {"llama.cpp: an error object, then the body ends",
       {{llama_cpp(R"({"content":"Half a"})"),
         event(R"({"error":{"code":500,"message":"context shift is disabled","type":"server_error"}})")}},
       error("stream error: context shift is disabled")},
      {"older llama.cpp: an error: line, then [DONE]",
       {{llama_cpp(R"({"content":"Half"})"),
         "error: " + std::string(R"({"code":500,"message":"slot unavailable","type":"server_error"})") + "\n\n",
         DONE}},
       error("stream error: slot unavailable")},
      {"vLLM: an error object, then [DONE]",
       {{vllm(R"({"content":"x"})"),
         event(R"({"error":{"message":"CUDA out of memory","type":"InternalServerError","param":null,"code":500}})") +
             DONE}},
       error("stream error: CUDA out of memory")},
      {"LM Studio: an error given as a text", {{event(R"({"error":"Model has crashed"})")}},
       error("stream error: Model has crashed")},
      // The event-stream format's own name for an event: "error", its data
      // the error itself.
      {"an event named error, its data a message",
       {{ollama(R"({"content":"Half"})"), "event: error\ndata: " + std::string(R"({"message":"model unloaded"})") + "\n\n",
         DONE}},
       error("stream error: model unloaded")},
      {"an event named error, lone carriage returns, split between writes",
       {{cr(ollama(R"({"content":"Half"})")), "event: error\r", "data: " + std::string(R"({"message":"model unloaded"})"),
         "\r\r"}},
       error("stream error: model unloaded")},
      {"an error without a message: its compact JSON",
       {{event(R"({"error": {"code": 7, "type": "x"}})"), DONE}}, error(R"(stream error: {"code":7,"type":"x"})")},
      {"a long message is cut", {{event(R"({"error":{"message":")" + long_message + R"("}})")}},
       error("stream error: " + cut_server_text(long_message))},
      {"an error after the finish chunk still fails",
       {{ollama(R"({"content":"ok"})", R"("stop")"), event(R"({"error":{"message":"late"}})"), DONE}},
       error("stream error: late")},
      // Hosted routers that 9router can sit in front of: a provider's failure
      // during generation as one chunk with an error beside a choice finished
      // on "error", then [DONE].
      {"a router: an error beside a choice finished on error",
       {{ollama(R"({"role":"assistant","content":"Hello"})"), ollama(R"({"content":" world"})"),
         event(R"({"id":"x","object":"chat.completion.chunk","error":{"code":502,"message":"Provider disconnected"},)"
               R"("choices":[{"index":0,"delta":{"content":""},"finish_reason":"error"}]})") +
             DONE}},
       error("stream error: Provider disconnected")},
      // The same routers when the provider gave no error object.
      {"a router: a choice finished on error, no error object",
       {{ollama(R"({"content":"Hello"})"),
         event(R"({"id":"x","object":"chat.completion.chunk","choices":[{"index":0,"delta":{},"finish_reason":"error"}]})") + DONE}},
       error("stream error: " + std::string(FINISHED_ON_ERROR))},
      // vLLM: its error record (the body of its failure statuses) sent as an
      // event of a started stream.
      {"vLLM: an error record as an event",
       {{vllm(R"({"content":"Half"})"),
         event(R"({"object":"error","message":"engine dead","type":"InternalServerError","param":null,"code":500})") + DONE}},
       error("stream error: engine dead")},
      // JSON allows a lone surrogate escape in any text; it reads as U+FFFD,
      // and the error whose words hold one is still that error.
      {"an error object whose message holds a lone surrogate, then the body ends",
       {{llama_cpp(R"({"content":"Half a"})"), event(R"({"error":{"message":"model crashed: \ud83d","code":500}})")}},
       error("stream error: model crashed: \uFFFD")},
      {"a router: an error beside a choice whose content holds a lone surrogate, then stop",
       {{event(R"({"error":{"code":502,"message":"provider failed"},)"
               R"("choices":[{"index":0,"delta":{"content":"a\ud83d"},"finish_reason":null}]})"),
         ollama("{}", R"("stop")") + DONE}},
       cut("stream error: provider failed", "")},
      {"older llama.cpp: an error: line whose message holds a lone surrogate, then [DONE]",
       {{llama_cpp(R"({"content":"Half"})"), "error: " + std::string(R"({"code":500,"message":"slot \udc00 lost"})") + "\n\n",
         DONE}},
       error("stream error: slot \uFFFD lost")},
      {"an event named error, its message holding a lone surrogate",
       {{ollama(R"({"content":"Half"})"), "event: error\ndata: " + std::string(R"({"message":"model \ud83d unloaded"})") + "\n\n",
         DONE}},
       error("stream error: model \uFFFD unloaded")},
      {"an error without a message, a lone surrogate in its JSON",
       {{event(R"({"error":{"code":7,"type":"x\ud83d"}})"), DONE}}, error("stream error: {\"code\":7,\"type\":\"x\uFFFD\"}")},
      // Nor does a number too large for a double make it no error.
      {"an error beside a number beyond any double",
       {{event(R"({"error":{"message":"engine dead"},"usage":{"total_time":1e999}})"), DONE}},
       error("stream error: engine dead")},
      {"Ollama: a failure after the first token ends the body cleanly",
       {{ollama(R"({"role":"assistant","content":"Hi"})"), ollama(R"({"content":""})")}},
       error(STREAM_UNFINISHED_ERROR)},
      {"a body ended by closing the connection, no end", {{ollama(R"({"content":"Half"})")}, false},
       error(STREAM_UNFINISHED_ERROR)},
      {"an empty body", {{}}, error(STREAM_UNFINISHED_ERROR)},

      // A server or proxy that ignores "stream":true: one whole
      // chat.completion object, its reply handed on as one piece.
      {"not streamed: one chat.completion object",
       {{R"({"id":"chatcmpl-1","object":"chat.completion","created":1759000000,"model":"qwen3:8b","choices":[{"index":0,)"
         R"("message":{"role":"assistant","content":"Hello world."},"finish_reason":"stop"}],"usage":{"prompt_tokens":5}})"
         "\n"},
        false, "application/json"},
       reply("Hello world.")},
      {"not streamed: in three writes, the thoughts beside the reply",
       {{"\xEF\xBB\xBF  {\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",",
         R"("reasoning_content":"The user asks.","content":"Yes)", R"(, gladly."},"finish_reason":"stop"}]})"},
        true, "application/json; charset=utf-8"},
       reply("Yes, gladly.", true)},
      {"not streamed: a think block in the content",
       {{R"({"object":"chat.completion","choices":[{"message":{"content":"<think>\nhm\n</think>\n\nYes."},"finish_reason":"stop"}]})"},
        false, "application/json"},
       reply("Yes.", true)},
      {"not streamed: the thoughts the template opened",
       {{R"({"object":"chat.completion","choices":[{"message":{"content":"hm\n</think>\n\nYes."},"finish_reason":"stop"}]})"},
        false, "application/json"},
       reply("Yes.", true)},
      {"not streamed: reasoning_content, then content that starts with blank lines",
       {{R"({"object":"chat.completion","choices":[{"message":{"reasoning_content":"Ann asks.","content":"\n\nYes."},)"
         R"("finish_reason":"stop"}]})"},
        false, "application/json"},
       reply("Yes.", true)},
      {"not streamed: cut at the length limit",
       {{R"({"object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Hello wor"},)"
         R"("finish_reason":"length"}]})"},
        false, "application/json"},
       cut(CUT_AT_LENGTH_ERROR, "Hello wor")},
      {"not streamed: aborted by the server",
       {{R"({"object":"chat.completion","choices":[{"message":{"content":"Hello wor"},"finish_reason":"abort"}]})"},
        false, "application/json"},
       cut(CUT_BY_ABORT_ERROR, "Hello wor")},
      {"not streamed: stopped by the content filter",
       {{R"({"object":"chat.completion","choices":[{"message":{"content":"Here is"},"finish_reason":"content_filter"}]})"},
        false, "application/json"},
       cut(CUT_BY_FILTER_ERROR, "Here is")},
      {"not streamed: no reply text",
       {{R"({"object":"chat.completion","choices":[{"message":{"content":null},"finish_reason":"length"}]})"}, false,
        "application/json"},
       error(NO_ANSWER_TEXT_ERROR)},
      {"not streamed: an error object with the success status",
       {{R"({"error":{"message":"model crashed","type":"server_error"}})"}, false, "application/json"},
       error("stream error: model crashed")},
      {"not streamed: a choice finished on error",
       {{R"({"object":"chat.completion","choices":[{"message":{"content":""},"finish_reason":"error"}]})"}, false,
        "application/json"},
       error("stream error: " + std::string(FINISHED_ON_ERROR))},
      {"not streamed: JSON that is no completion",
       {{R"({"object":"list","data":[]})"}, false, "application/json"},
       error("stream error: the answer cannot be read: missing field `choices` at line 1 column 1")},
      {"not streamed: cut short", {{R"({"object":"chat.completion","choices":[{"message":{"content":"Hel)"}, false,
                                    "application/json"},
       error("stream error: the answer cannot be read: EOF while parsing a string at line 1 column 66")},
      {"not streamed: an error object whose message holds a lone surrogate",
       {{R"({"error":{"message":"model crashed: \ud83d","type":"server_error"}})"}, false, "application/json"},
       error("stream error: model crashed: \uFFFD")},
      // A router's failure as one bare error object, with the success
      // status and the head of an event stream.
      {"a bare error object under an event-stream head",
       {{R"({"error":{"message":"upstream refused the request","code":400}})"}},
       error("stream error: upstream refused the request")},
      {"a bare error object under an event-stream head, in two writes, the body read to the close",
       {{"\n{\"error\":{\"message\":\"upstream ", "refused the request\",\"code\":400}}\n"}, false},
       error("stream error: upstream refused the request")},
      // Events under the wrong name are still events.
      {"events sent as application/json",
       {{ollama(R"({"content":"ok"})"), ollama("{}", R"("stop")") + DONE}, true, "application/json"}, reply("ok")},

      // A failure status keeps the words that arrived when its connection
      // then fails; one with no words at all reads without the colon.
      {"Ollama: a 404 whose body came whole, then a reset before its last chunk",
       {{not_found}, true, "application/json", End::Reset, 404}, error("HTTP 404 Not Found: " + not_found)},
      {"a 404 whose body came whole, then a close before its last chunk",
       {{not_found}, true, "application/json", End::Close, 404}, error("HTTP 404 Not Found: " + not_found)},
      {"a 404 whose body came whole, then a reset, the body read to the close",
       {{not_found}, false, "application/json", End::Reset, 404}, error("HTTP 404 Not Found: " + not_found)},
      {"a 503 with no body, then a reset", {{}, true, "application/json", End::Reset, 503},
       error("HTTP 503 Service Unavailable")},
      {"a 500 with an empty body", {{}, true, "text/plain", End::InOrder, 500}, error("HTTP 500 Internal Server Error")},
  };
}

TEST(ModelServers, EveryShapeGivesTheReplyOrAFailure) {
  for (const Shape& shape : shapes()) {
    const Outcome out = complete(play(shape.answer));
    const Expected& want = shape.expected;
    ASSERT_EQ(out.result.ok(), want.ok) << shape.name << ": " << (out.result ? *out.result : out.result.error());
    const std::string got = out.result ? *out.result : out.result.error();
    if (want.reset) {
      EXPECT_THAT(reset_texts(shape.answer), Contains(got)) << shape.name;
    } else {
      EXPECT_EQ(got, want.text) << shape.name;
    }
    EXPECT_EQ(out.thinking > 0, want.thinks) << shape.name;
    // The pieces are the reply and nothing else (a failure keeps those sent).
    std::string joined;
    for (const std::string& piece : out.pieces) joined += piece;
    if (want.ok) {
      EXPECT_EQ(joined, want.text) << shape.name;
      // A whole answer comes as one piece.
      if (shape.name.starts_with("not streamed")) {
        EXPECT_EQ(out.pieces.size(), 1u) << shape.name;
      }
    } else {
      EXPECT_EQ(joined.find("think"), std::string::npos) << shape.name;
      if (want.pieces) {
        EXPECT_EQ(joined, *want.pieces) << shape.name;
      }
    }
  }
}

// However fast the thoughts come, at most one sign per 100 ms of the call's
// clock: here a virtual one, moved by the server between rounds of thoughts
// once the client has read the round (its reply piece), so that the count
// does not depend on how the writes merge. Thoughts never reach the piece
// sink.
TEST(ModelServers, ThinkingSignsComeAtMostOncePerInterval) {
  platform::FakeClock clock;
  std::mutex mutex;
  std::condition_variable read;
  std::vector<std::string> pieces;
  std::vector<std::chrono::milliseconds> signs;
  // The rounds start at 0, 50, 100, 200 and 230 ms.
  const std::vector<std::chrono::milliseconds> advances = {50ms, 50ms, 100ms, 30ms};
  ts::Script script{step::send(ts::chunked_sse_head())};
  for (std::size_t round = 0; round <= advances.size(); ++round) {
    for (int i = 0; i < 4; ++i) {
      script.push_back(step::send(ts::chunk(ollama(R"({"content":"","reasoning":"a"})") +
                                            ollama(R"({"content":"","reasoning":"b"})"))));
      script.push_back(step::pause(2ms));
    }
    script.push_back(step::send(ts::chunk(ollama(R"({"content":"r)" + std::to_string(round) + R"("})"))));
    script.push_back(step::call([&, round] {
      std::unique_lock lock(mutex);
      read.wait_for(lock, 10s, [&] { return pieces.size() > round; });
    }));
    if (round < advances.size()) script.push_back(step::call([&, d = advances[round]] { clock.advance(d); }));
  }
  script.push_back(step::send(ts::chunk(ollama("{}", R"("stop")") + DONE)));
  script.push_back(step::send(ts::LAST_CHUNK));
  ts::ScriptServer server(script);
  const Result<std::string> result = stream_chat_completion(
      {.endpoint = server.endpoint(),
       .model = "m",
       .messages = {{"user", "hi"}},
       .on_piece =
           [&](const std::string& piece) {
             std::lock_guard lock(mutex);
             pieces.push_back(piece);
             read.notify_all();
           },
       .on_thinking =
           [&](ThoughtSign sign) {
             EXPECT_EQ(sign, ThoughtSign::Thinking);
             signs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()));
           },
       .clock = &clock});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "r0r1r2r3r4");
  EXPECT_THAT(pieces, ElementsAre("r0", "r1", "r2", "r3", "r4"));
  EXPECT_THAT(signs, ElementsAre(0ms, 100ms, 200ms));
}

// A stale call answers the text so far, whatever the stream did after.
TEST(ModelServers, AStaleCallIsNoFailure) {
  const std::vector<std::pair<std::string, std::string>> endings = {
      {"an error object", event(R"({"error":{"message":"boom"}})")},
      {"a clean end without a finish", ""},
      {"a finish at the length limit", llama_cpp("{}", R"("length")", TIMINGS) + DONE},
  };
  for (const auto& [name, ending] : endings) {
    ts::ScriptServer server(ts::Script{step::send(ts::sse_head() + ollama(R"({"content":"Half"})")),
                                       step::pause(50ms), step::send(ending)});
    GenerationCounter counter;
    const std::uint64_t generation = counter.begin();
    auto r = stream_chat_completion({.endpoint = server.endpoint(),
                                     .model = "m",
                                     .messages = {{"user", "hi"}},
                                     .cancellation = Cancellation{&counter, generation},
                                     .on_piece = [&](const std::string&) { counter.cancel(); }});
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(*r, "Half") << name;
  }
}

TEST(ModelServers, FailureStatusesKeepTheServersJsonWhole) {
  const std::string context =
      R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing the )"
      R"(context size or enable context shift. This request needs far more tokens than the model can hold, )"
      R"(so shorten the conversation or start a new one with fewer messages in it.","type":"exceed_context_size_error","n_prompt_tokens":9159,"n_ctx":4096}})";
  ASSERT_GT(context.size(), SERVER_TEXT_LIMIT);
  const std::string not_json(SERVER_TEXT_LIMIT + 50, 'x');
  struct Case {
    std::string response;
    std::string error;
  };
  const std::vector<Case> cases = {
      {ts::http_response(404, "Not Found", "application/json",
                         R"({"error":{"message":"model 'nosuch' not found","type":"api_error","param":null,"code":null}})"
                         "\n"),
       "HTTP 404 Not Found: " +
           std::string(R"({"error":{"message":"model 'nosuch' not found","type":"api_error","param":null,"code":null}})") +
           "\n"},
      {ts::http_response(503, "Service Unavailable", "application/json; charset=utf-8",
                         R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})"),
       R"(HTTP 503 Service Unavailable: {"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})"},
      {ts::http_response(503, "Service Unavailable", "text/plain",
                         "server busy, please try again.  maximum pending requests exceeded"),
       "HTTP 503 Service Unavailable: server busy, please try again.  maximum pending requests exceeded"},
      // Longer than the usual cut, but whole: the page reads its message.
      {ts::http_response(400, "Bad Request", "application/json", context), "HTTP 400 Bad Request: " + context},
      {ts::http_response(500, "Internal Server Error", "text/plain", not_json),
       "HTTP 500 Internal Server Error: " + cut_server_text(not_json)},
  };
  for (const Case& c : cases) {
    const Outcome out = complete(ts::Script{step::send(c.response)});
    ASSERT_FALSE(out.result) << c.error;
    EXPECT_EQ(out.result.error(), c.error);
  }
}

TEST(ModelServers, ModelLists) {
  struct Case {
    std::string name;
    std::string body;
    BackendHealth health;
  };
  const std::vector<Case> cases = {
      {"Ollama",
       R"({"object":"list","data":[{"id":"llama3.2:latest","object":"model","created":1759000000,"owned_by":"library"}]})"
       "\n",
       {true, {"llama3.2:latest"}, std::nullopt}},
      {"Ollama with no model pulled", "{\"object\":\"list\",\"data\":null}\n", {true, {}, std::nullopt}},
      {"llama.cpp with models beside data",
       R"({"models":[{"name":"qwen3-8b.gguf","model":"qwen3-8b.gguf"}],"object":"list","data":[{"id":"qwen3-8b.gguf",)"
       R"("object":"model","created":1759000000,"owned_by":"llamacpp","meta":{"vocab_type":2,"n_ctx_train":40960}}]})",
       {true, {"qwen3-8b.gguf"}, std::nullopt}},
      {"LM Studio, pretty-printed, embedding models too",
       "{\n  \"data\": [\n    {\n      \"id\": \"qwen/qwen3-8b\",\n      \"object\": \"model\",\n      \"owned_by\": "
       "\"organization_owner\"\n    },\n    {\n      \"id\": \"text-embedding-nomic-embed-text-v1.5\",\n      "
       "\"object\": \"model\",\n      \"owned_by\": \"organization_owner\"\n    }\n  ],\n  \"object\": \"list\"\n}",
       {true, {"qwen/qwen3-8b", "text-embedding-nomic-embed-text-v1.5"}, std::nullopt}},
  };
  for (const Case& c : cases) {
    ts::ScriptServer server(ts::Script{step::send(ts::http_response(200, "OK", "application/json", c.body))});
    EXPECT_EQ(probe_backend(server.endpoint()), c.health) << c.name;
  }
  ts::ScriptServer loading(ts::Script{step::send(ts::http_response(
      503, "Service Unavailable", "application/json",
      R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})"))});
  EXPECT_EQ(probe_backend(loading.endpoint()), (BackendHealth{false, {}, "HTTP 503 Service Unavailable"}));
}

// --- The same through the popup's command -----------------------------------

class PopupCommand : public ::testing::Test {
 protected:
  Result<std::string> run(const ts::Script& script) {
    ts::ScriptServer server(script);
    AiActionArgs args;
    args.generation = counter.begin();
    args.endpoint = server.endpoint();
    args.model = "qwen3:8b";
    args.action = "draft";
    args.scope = "entire";
    Message ann;
    ann.author = "Ann";
    ann.time = "9:41";
    ann.text = "Can you send the slides?";
    args.messages = {ann};
    return ai_action(
        counter, args, [&](const std::string& piece) { channel.push_back(chunk_message(piece)); },
        [&](ThoughtSign sign) { channel.emplace_back(thought_sign_message(sign)); });
  }

  GenerationCounter counter;
  std::vector<std::string> channel;
};

TEST_F(PopupCommand, ThinkingSignsThenTheReplyPieces) {
  Result<std::string> text = run(ts::Script{
      step::send(ts::sse_head() + ollama(R"({"role":"assistant","content":"","reasoning":"Ann asks"})")),
      step::pause(30ms), step::send(ollama(R"({"content":"OPTION:concise|Sending now."})")),
      step::pause(10ms), step::send(ollama("{}", R"("stop")") + DONE)});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "OPTION:concise|Sending now.");
  EXPECT_THAT(channel, ElementsAre(R"({"thinking":true})", R"("OPTION:concise|Sending now.")"));
}

TEST_F(PopupCommand, FailuresAfterPiecesKeepThePiecesSent) {
  struct Case {
    std::string name;
    std::string ending;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an error in the stream",
       event(R"({"error":{"code":500,"message":"context shift is disabled","type":"server_error"}})"),
       "stream error: context shift is disabled"},
      {"an error beside a choice finished on error",
       event(R"({"id":"x","object":"chat.completion.chunk","error":{"code":502,"message":"Provider disconnected"},)"
             R"("choices":[{"index":0,"delta":{"content":""},"finish_reason":"error"}]})") +
           DONE,
       "stream error: Provider disconnected"},
      {"a choice finished on error", event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"error"}]})") + DONE,
       "stream error: " + std::string(FINISHED_ON_ERROR)},
      {"an error record", event(R"({"object":"error","message":"engine dead","type":"InternalServerError"})"),
       "stream error: engine dead"},
      {"cut short", ollama(R"({"content":""})"), std::string(STREAM_UNFINISHED_ERROR)},
      {"cut at the length limit", llama_cpp("{}", R"("length")", TIMINGS) + DONE, std::string(CUT_AT_LENGTH_ERROR)},
      {"stopped by the content filter", ollama("{}", R"("content_filter")") + DONE, std::string(CUT_BY_FILTER_ERROR)},
      {"aborted by the server", vllm("{}", R"("abort")") + DONE, std::string(CUT_BY_ABORT_ERROR)},
  };
  for (const Case& c : cases) {
    channel.clear();
    Result<std::string> text = run(ts::Script{
        step::send(ts::sse_head() + ollama(R"({"content":"OPTION:concise|Yes, I'll"})")), step::pause(20ms),
        step::send(c.ending)});
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error(), c.error) << c.name;
    EXPECT_THAT(channel, ElementsAre(R"("OPTION:concise|Yes, I'll")")) << c.name;
  }
}

// Thoughts the chat template opened reach the page as reply text until the
// "</think>"; then one message takes them back, and only the reply follows.
TEST_F(PopupCommand, ThoughtsBeforeABareClosingTagAreTakenBack) {
  Result<std::string> text = run(ts::Script{
      step::send(ts::sse_head() + ollama(R"({"role":"assistant","content":"Ann wants the slides."})")),
      step::pause(30ms), step::send(ollama(R"({"content":"\n</think>\n\n"})")), step::pause(30ms),
      step::send(ollama(R"({"content":"OPTION:concise|Sending now."})") + ollama("{}", R"("stop")") + DONE)});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "OPTION:concise|Sending now.");
  EXPECT_THAT(channel, ElementsAre(R"("Ann wants the slides.")", R"({"thinking":true,"drop":true})",
                                   R"("OPTION:concise|Sending now.")"));
}

// A server that ignores "stream": the whole reply as one piece.
TEST_F(PopupCommand, AnAnswerNotStreamedIsOnePiece) {
  Result<std::string> text = run(ts::Script{step::send(ts::http_response(
      200, "OK", "application/json",
      R"({"object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","reasoning_content":"Ann asks.",)"
      R"("content":"OPTION:concise|Sending now.\nOPTION:detailed|Sending them now."},"finish_reason":"stop"}]})"))});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "OPTION:concise|Sending now.\nOPTION:detailed|Sending them now.");
  EXPECT_THAT(channel, ElementsAre(R"({"thinking":true})", R"("OPTION:concise|Sending now.\nOPTION:detailed|Sending them now.")"));
}

TEST_F(PopupCommand, AnAnswerSpentOnThinkingIsAFailure) {
  Result<std::string> text = run(ts::Script{
      step::send(ts::sse_head() + llama_cpp(R"({"reasoning_content":"Long thoughts"})")),
      step::send(llama_cpp("{}", R"("length")", TIMINGS) + DONE)});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), ONLY_THOUGHTS_ERROR);
  EXPECT_THAT(channel, ::testing::Each(std::string(THINKING_CHUNK_MESSAGE)));
  EXPECT_THAT(channel, ::testing::Not(IsEmpty()));
}

}  // namespace
}  // namespace talvex::ai
