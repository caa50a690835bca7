// The pure pieces of the chat-completions client: addresses, the request
// body, the strict readers and the Server-Sent Events line parser.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai.hpp"

namespace talvex::ai {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A "data:" payload whose first choice carries `content`.
std::string delta_json(const std::string& content) {
  return nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump();
}

TEST(TrimEndpointSlashes, RemovesWhiteSpaceThenEveryTrailingSlash) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"http://localhost:1234", "http://localhost:1234"},
      {"  http://localhost:1234///  ", "http://localhost:1234"},
      {"\xC2\xA0\thttp://127.0.0.1:11434/\n", "http://127.0.0.1:11434"},
      {"http://localhost:1234/v1/", "http://localhost:1234/v1"},
      {"HTTP://LocalHost:1/ ", "HTTP://LocalHost:1"},  // no case folding
      {"http://localhost/ /", "http://localhost/ "},   // blanks inside stay
      {"///", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_endpoint_slashes(c.in), c.out) << c.in;
  EXPECT_EQ(models_url(" http://localhost:1234// "), "http://localhost:1234/v1/models");
  EXPECT_EQ(chat_completions_url("http://localhost:1234/"),
            "http://localhost:1234/v1/chat/completions");
}

TEST(WriteChatRequest, KeysInOrderAndTemperatureOnlyWhenPresent) {
  ChatRequest request{" model:7b ",
                      {{"system", "be \"brief\"\n"}, {"user", "caf\xC3\xA9 </tag>"}},
                      true,
                      std::nullopt};
  EXPECT_EQ(write_chat_request(request),
            R"({"model":" model:7b ","messages":[{"role":"system","content":"be \"brief\"\n"},)"
            R"({"role":"user","content":"café </tag>"}],"stream":true})");
  request.temperature = 0.0f;
  EXPECT_THAT(write_chat_request(request), ::testing::EndsWith(R"("stream":true,"temperature":0.0})"));

  EXPECT_EQ(write_chat_request(ChatRequest{"m", {}, true, std::nullopt}),
            R"({"model":"m","messages":[],"stream":true})");
}

TEST(WriteChatRequest, TemperatureIsTheShortestFloatText) {
  struct Case {
    float value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.0f, "0.0"},   {0.7f, "0.7"},        {1.0f, "1.0"},   {0.1f, "0.1"},
      {2.5f, "2.5"},   {-0.5f, "-0.5"},      {1e-7f, "1e-7"}, {0.00012f, "0.00012"},
      {1.5e20f, "1.5e20"}, {123456.0f, "123456.0"}, {0.3333333f, "0.3333333"},
  };
  for (const Case& c : cases) {
    std::string body = write_chat_request(ChatRequest{"m", {}, true, c.value});
    EXPECT_EQ(body, R"({"model":"m","messages":[],"stream":true,"temperature":)" + c.text + "}")
        << c.text;
  }
  // A value with no JSON form is left out like an absent one, never null.
  for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(write_chat_request(ChatRequest{"m", {}, true, odd}),
              R"({"model":"m","messages":[],"stream":true})");
  }
}

TEST(SerializeBackendHealth, KeysInOrderAndNullError) {
  EXPECT_EQ(serialize_backend_health({true, {"b", "a", "b"}, std::nullopt}),
            R"({"connected":true,"models":["b","a","b"],"error":null})");
  EXPECT_EQ(serialize_backend_health({false, {}, "HTTP 500 \"x\""}),
            R"({"connected":false,"models":[],"error":"HTTP 500 \"x\""})");
}

TEST(StreamChunkReader, StrictAboutMissingAndRepeatedKeys) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::optional<std::string>>> contents;  // nullopt: unreadable
    std::string error;
  };
  using C = std::vector<std::optional<std::string>>;
  const std::vector<Case> cases = {
      {R"({"choices":[{"delta":{"content":"hi"}}]})", C{"hi"}, ""},
      {R"({"id":"x","object":"chat.completion.chunk","choices":[{"index":0,"delta":)"
       R"({"role":"assistant","content":"x"},"finish_reason":null}],"usage":null})",
       C{"x"}, ""},
      {R"({"choices":[]})", C{}, ""},
      {R"({"choices":[{"delta":{}}]})", C{std::nullopt}, ""},
      {R"({"choices":[{"delta":{"content":null}},{"delta":{"content":"2"}}]})",
       C{std::nullopt, "2"}, ""},
      {R"({})", std::nullopt, "missing field `choices`"},
      {R"({"choices":[],"choices":[]})", std::nullopt, "duplicate field `choices`"},
      // A finish chunk may carry no delta, or a null one.
      {R"({"choices":[{}]})", C{std::nullopt}, ""},
      {R"({"choices":[{"index":0,"finish_reason":"stop"}]})", C{std::nullopt}, ""},
      {R"({"choices":[{"delta":null,"finish_reason":"stop"}]})", C{std::nullopt}, ""},
      {R"({"choices":[{"delta":5}]})", std::nullopt, "invalid type: integer `5`"},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", std::nullopt,
       "duplicate field `content`"},
      {R"({"choices":[{"delta":{"content":5}}]})", std::nullopt, "invalid type: integer `5`"},
      {R"({"choices":{}})", std::nullopt, "invalid type"},
      {R"(not json)", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto chunk = parse_stream_chunk(c.text);
    ASSERT_EQ(chunk.ok(), c.contents.has_value()) << c.text;
    if (!chunk) {
      EXPECT_THAT(chunk.error().to_string(), HasSubstr(c.error)) << c.text;
      continue;
    }
    std::vector<std::optional<std::string>> got;
    for (const StreamChoice& choice : chunk->choices) got.push_back(choice.delta.content);
    EXPECT_EQ(got, *c.contents) << c.text;
  }
}

TEST(ModelsResponseReader, StrictAboutMissingAndRepeatedKeys) {
  auto ok = parse_models_response(
      R"({"object":"list","data":[{"id":"b","object":"model"},{"id":"a"},{"id":"b"}]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data, (std::vector<ModelEntry>{{"b"}, {"a"}, {"b"}}));
  auto empty = parse_models_response(R"({"data":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data.empty());
  // A fresh Ollama with no model pulled.
  auto none = parse_models_response(R"({"object":"list","data":null})");
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_TRUE(none->data.empty());

  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"models":[]})", "missing field `data`"},
      {R"({"data":[],"data":[]})", "duplicate field `data`"},
      {R"({"data":[{"name":"x"}]})", "missing field `id`"},
      {R"({"data":[{"id":"x","id":"y"}]})", "duplicate field `id`"},
      {R"({"data":[{"id":7}]})", "invalid type: integer `7`"},
  };
  for (const auto& [text, error] : bad) {
    auto r = parse_models_response(text);
    ASSERT_FALSE(r) << text;
    EXPECT_THAT(r.error().to_string(), HasSubstr(error)) << text;
  }
}

TEST(DrainSseLines, FramingCases) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;  // fed one after another
    std::vector<std::string> pieces;
    std::string rest;  // the buffer at the end
  };
  const std::string hi = delta_json("hi");
  const std::vector<Case> cases = {
      {"plain", {"data: " + hi + "\n"}, {"hi"}, ""},
      {"no blank after colon", {"data:" + hi + "\n"}, {"hi"}, ""},
      {"crlf", {"data: " + hi + "\r\n\r\n"}, {"hi"}, ""},
      {"lone carriage returns", {"data: " + hi + "\r\rdata: " + delta_json("b") + "\r"}, {"hi", "b"}, ""},
      {"the three line ends mixed", {"data: " + hi + "\r\ndata: " + delta_json("b") + "\ndata: " + delta_json("c") + "\r"},
       {"hi", "b", "c"}, ""},
      {"blanks around", {"  data: " + hi + " \t\n"}, {"hi"}, ""},
      {"comments and other fields",
       {": keep-alive\nevent: message\nid: 7\nretry: 100\n\ndata: " + hi + "\n"}, {"hi"}, ""},
      {"prefix in capitals", {"DATA: " + hi + "\nData: " + hi + "\n"}, {}, ""},
      {"prefix without colon", {"data " + hi + "\n"}, {}, ""},
      {"blank payload", {"data:   \n"}, {}, ""},
      {"done does not end",
       {"data: [DONE]\ndata: " + delta_json("after") + "\n"}, {"after"}, ""},
      {"not json", {"data: hello\ndata: {\"choices\":\n"}, {}, ""},
      {"no choices or no delta",
       {"data: {}\ndata: {\"choices\":[{}]}\ndata: {\"choices\":[]}\n"}, {}, ""},
      {"missing, null and empty content",
       {"data: {\"choices\":[{\"delta\":{}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
        "data: " + delta_json("") + "\n"},
       {}, ""},
      {"second choice never used",
       {"data: {\"choices\":[{\"delta\":{}},{\"delta\":{\"content\":\"x\"}}]}\n"}, {}, ""},
      {"one event per data line", {"data: " + delta_json("a") + "\ndata: " + delta_json("b") + "\n\n"},
       {"a", "b"}, ""},
      {"unterminated tail waits", {"data: " + hi}, {}, "data: " + hi},
      {"line split between chunks",
       {"da", "ta: " + hi.substr(0, 10), hi.substr(10) + "\r", "\ndata: " + delta_json("x")},
       {"hi"}, "data: " + delta_json("x")},
      {"escaped line feed stays in the piece", {"data: " + delta_json("a\nb") + "\n"}, {"a\nb"}, ""},
  };
  for (const Case& c : cases) {
    SseLineBuffer buffer;
    std::string full = "before|";
    std::vector<std::string> pieces;
    for (const std::string& chunk : c.chunks) {
      buffer.text += chunk;
      for (std::string& p : drain_sse_lines(buffer, full)) pieces.push_back(std::move(p));
    }
    EXPECT_EQ(pieces, c.pieces) << c.name;
    std::string joined = "before|";
    for (const std::string& p : c.pieces) joined += p;
    EXPECT_EQ(full, joined) << c.name;
    EXPECT_EQ(buffer.text, c.rest) << c.name;
  }
}

// The mended fault: the search for a line feed resumes where the last one
// stopped, so a long line arriving in many chunks is read once, not once per
// chunk.
TEST(DrainSseLines, ResumesTheSearchWhereTheLastOneStopped) {
  const std::string content(200'000, 'x');
  const std::string line = "data: " + delta_json(content) + "\n";
  SseLineBuffer buffer;
  std::string full;
  for (std::size_t at = 0; at + 1 < line.size(); at += 1000) {
    buffer.text += line.substr(at, std::min<std::size_t>(1000, line.size() - 1 - at));
    EXPECT_TRUE(drain_sse_lines(buffer, full).empty());
    ASSERT_EQ(buffer.searched, buffer.text.size()) << "after " << buffer.text.size() << " bytes";
  }
  buffer.text += "\n" + std::string("data: ") + delta_json("next").substr(0, 5);
  EXPECT_EQ(drain_sse_lines(buffer, full), std::vector<std::string>{content});
  EXPECT_EQ(full, content);
  // The mark counts from the new front of the buffer.
  EXPECT_EQ(buffer.text, "data: " + delta_json("next").substr(0, 5));
  EXPECT_EQ(buffer.searched, buffer.text.size());
  buffer.text += delta_json("next").substr(5) + "\n";
  EXPECT_EQ(drain_sse_lines(buffer, full), std::vector<std::string>{"next"});
  EXPECT_EQ(buffer.text, "");
  EXPECT_EQ(buffer.searched, 0u);

  // A mark past the text (a buffer the caller emptied) searches it whole.
  SseLineBuffer reused{.text = "data: " + delta_json("a") + "\n", .searched = 1'000'000};
  EXPECT_EQ(drain_sse_lines(reused, full), std::vector<std::string>{"a"});
}

// The line parser reads the usual event in place and leaves every other
// form to the full reader: for any payload its piece is the full reader's.
TEST(DrainSseLines, EveryPayloadReadsAsTheFullReaderHasIt) {
  const std::string deep_ok = R"({"x":)" + std::string(40, '[') + std::string(40, ']') +
                              R"(,"choices":[{"delta":{"content":"deep"}}]})";
  const std::string too_deep = R"({"x":)" + std::string(130, '[') + std::string(130, ']') +
                               R"(,"choices":[{"delta":{"content":"no"}}]})";
  const std::vector<std::string> payloads = {
      // The usual forms, with the members servers add.
      R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1694268190,"model":"gpt-4o-mini",)"
      R"("system_fingerprint":"fp_44709d6fcb","choices":[{"index":0,"delta":{"role":"assistant",)"
      R"("content":"Hello"},"logprobs":null,"finish_reason":null}]})",
      R"( { "choices" : [ { "delta" : { "content" : "spaced" } } ] } )",
      R"({"choices":[{"delta":{"content":"a\"b\\c\/d\b\f\n\r\t"}}]})",
      R"({"choices":[{"delta":{"content":"\u00e9\u4e2d\ud83d\ude00 \u003ctag\u003e"}}]})",
      R"({"choices":[{"delta":{"content":"lone \ud83d and \ude00 and \ud83d\u0041"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}}]}",
      R"({"choices":[{"delta":{"content":"a\u0000b"}}]})",
      R"({"choices":[{"delta":{"content":null}},{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"x"}},{"delta":{"content":5}}]})",
      R"({"choices":[{"delta":{"content":"x"}},{"nodelta":{}}]})",
      R"({"choices":[],"extra":[1,-2.5e+3,true,false,null,{"a":{}}]})",
      R"({"choices":[{"delta":{"content":"x","content":"y"}}]})",
      R"({"choices":[{"delta":{}}],"choices":[{"delta":{"content":"y"}}]})",
      R"({"cho\u0069ces":[{"delta":{"content":"escaped key"}}]})",
      R"({"choices":[{"delta":{"content":"x"},"delta":{}}]})",
      R"([[[["list form"]]]])",
      R"({"choices":[[["list form inside"]]]})",
      R"({"choices":{"delta":{"content":"x"}}})",
      R"({"choices":[{"delta":{"content":"x"}}]} trailing)",
      R"({"choices":[{"delta":{"content":"x"}}],})",
      R"({"choices":[{"delta":{"content":"x\q"}}]})",
      R"({"choices":[{"delta":{"content":"x\u12"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"tab\tinside\"}}]}",
      R"({"n":01,"choices":[{"delta":{"content":"x"}}]})",
      R"({"n":1.,"choices":[{"delta":{"content":"x"}}]})",
      R"({"n":+1,"choices":[{"delta":{"content":"x"}}]})",
      R"({"n":tru,"choices":[{"delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{"content":"x"}}])",
      deep_ok,
      too_deep,
      // The finish and the thoughts.
      R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
      R"({"choices":[{"delta":{"content":"x"},"finish_reason":null}]})",
      R"({"choices":[{"finish_reason":"length","delta":{"content":"x"}}]})",
      R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})",
      R"({"choices":[{"delta":{},"finish_reason":"\u006cength"}]})",
      R"({"choices":[{"delta":{},"finish_reason":"Length"}]})",
      R"({"choices":[{"delta":{"content":"x"}},{"delta":{},"finish_reason":"length"}]})",
      R"({"choices":[{"delta":{}},{"delta":{},"finish_reason":"stop"}]})",
      R"({"choices":[{"delta":{},"finish_reason":{"kind":"odd"}}]})",
      R"({"choices":[{"delta":{},"finish_reason":"stop","finish_reason":null}]})",
      R"({"choices":[{"delta":{},"finish_reason":"stop"}]})",
      R"({"choices":[{"delta":{"content":"","reasoning":"hm"}}]})",
      R"({"choices":[{"delta":{"reasoning_content":"\u0041"}}]})",
      R"({"choices":[{"delta":{"reasoning":""}}]})",
      R"({"choices":[{"delta":{"reasoning":null,"reasoning_content":5}}]})",
      R"({"choices":[{"delta":{"reasoning":["x"],"content":"y"}}]})",
      R"({"choices":[{"delta":{"reasoning":"a","reasoning":"b"}}]})",
      R"({"choices":[{"delta":{}},{"delta":{"reasoning":"second"}}]})",
      R"({"choices":[{"delta":{"reasoning":"a\qb"}}]})",
  };
  for (const std::string& payload : payloads) {
    std::vector<std::string> expected;
    bool finished = false;
    bool thought = false;
    CutShort cut = CutShort::No;
    if (json::Read<StreamChunk> chunk = parse_stream_chunk(payload); chunk && !chunk->choices.empty()) {
      const Delta& delta = chunk->choices.front().delta;
      if (delta.content && !delta.content->empty()) expected.push_back(*delta.content);
      thought = delta.reasoning.value_or("") != "" || delta.reasoning_content.value_or("") != "";
      for (const StreamChoice& choice : chunk->choices) {
        finished = finished || choice.finished;
        if (choice.cut != CutShort::No) cut = choice.cut;
      }
    }
    SseLineBuffer buffer{.text = "data: " + payload + "\n"};
    std::string full;
    EXPECT_EQ(drain_sse_lines(buffer, full), expected) << payload;
    EXPECT_EQ(buffer.answer.finished, finished) << payload;
    EXPECT_EQ(buffer.answer.cut, cut) << payload;
    EXPECT_EQ(buffer.answer.thought, thought) << payload;
    EXPECT_EQ(buffer.answer.thought_in_drain, thought) << payload;
  }
}

// What the lines tell beside the text, and the thoughts at the start of the
// content kept out of it, whatever the split of the lines into chunks.
TEST(DrainSseLines, SignsAndThoughtsInTheContent) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> pieces;
    bool finished = false;
    bool thought = false;
    std::optional<std::string> error{};
  };
  const auto content = [](const std::string& text) { return "data: " + delta_json(text) + "\n"; };
  const auto reasoning = [](const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"reasoning_content", text}}}}}}}.dump() + "\n";
  };
  const std::vector<Case> cases = {
      {"[DONE] finishes", {content("a") + "data: [DONE]\n"}, {"a"}, true},
      {"no end yet", {content("a")}, {"a"}},
      {"a leading think block",
       {content("<think>\nplan\n</think>\n \u00A0\nAnswer") + content(" more")}, {"Answer", " more"}, false, true},
      {"tags split between events", {content("<"), content("think>x</"), content("think"), content(">"), content("\n"), content("ok")},
       {"ok"}, false, true},
      {"a think tag later in the reply stays", {content("ok <think>"), content("</think>")}, {"ok <think>", "</think>"}},
      {"white space before the tag still opens it", {content(" \n<think>x</think>y")}, {"y"}, false, true},
      {"white space alone waits for what follows", {content(" "), content("\n"), content("<think>x</think>y")}, {"y"},
       false, true},
      {"white space then reply text", {content(" "), content("ok")}, {" ok"}},
      {"white space alone is no reply", {content(" "), content("\n\n")}, {}},
      {"thoughts in their own field, then white space before the reply",
       {reasoning("Ann asks."), content("\n"), content(" \n"), content("Hi"), content("\n\nthere")}, {"Hi", "\n\nthere"},
       false, true},
      {"white space, then thoughts in their own field, then the reply", {content("\n"), reasoning("hm"), content("\nHi")},
       {"Hi"}, false, true},
      {"thoughts in their own field, then white space alone", {reasoning("hm"), content("\n\n")}, {}, false, true},
      {"a closing tag alone ends the thoughts before it",
       {content("I pon"), content("der.\n</th"), content("ink>\n\n Hello"), content(" </think>")},
       {"Hello", " </think>"}, false, true},
      {"a closing tag at the start", {content("</think>\n"), content("Hi")}, {"Hi"}},
      {"a closing tag after white space only", {content("\n \n</think>Hi")}, {"Hi"}},
      {"an opening tag within the reply keeps every later tag",
       {content("a <think> b"), content(" </think> c")}, {"a <think> b", " </think> c"}},
      {"a beginning of a tag then other text", {content("a </thi"), content("s")}, {"a ", "</this"}},
      {"a beginning of a tag at the end", {content("a </thi")}, {"a ", "</thi"}},
      {"<thin then text", {content("<thin"), content("g>")}, {"<thing>"}},
      {"white space only thoughts", {content("<think> \n </think>")}, {}, false, false},
      {"an error object ends the reading",
       {content("a") + "data: {\"error\":{\"message\":\"boom\"}}\n" + content("b")}, {"a"}, false, false, "boom"},
      {"an error line", {"error: {\"message\":\"old\"}\n" + content("b")}, {}, false, false, "old"},
      {"an error line wrapping its error", {"error: {\"error\":{\"message\":\"wrapped\"}}\n"}, {}, false, false, "wrapped"},
      {"an error line that is not JSON is skipped", {"error: oops\n" + content("b")}, {"b"}},
      {"an error beside choices is an error",
       {content("a") + "data: {\"error\":{\"message\":\"x\"},\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n"},
       {"a"}, false, false, "x"},
      {"a null error beside choices is no error",
       {"data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n"}, {"c"}},
      {"a choice finished on error", {content("a") + "data: {\"choices\":[{\"delta\":{\"content\":\"b\"},"
                                      "\"finish_reason\":\"error\"}]}\n" + content("c")},
       {"a"}, false, false, std::string(FINISHED_ON_ERROR)},
      {"a later choice finished on error",
       {"data: {\"choices\":[{\"delta\":{}},{\"delta\":{},\"finish_reason\":\"error\"}]}\n"}, {}, false, false,
       std::string(FINISHED_ON_ERROR)},
      {"finish_reason error written with an escape",
       {"data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"\\u0065rror\"}]}\n"}, {}, false, false,
       std::string(FINISHED_ON_ERROR)},
      {"an error record", {"data: {\"object\":\"error\",\"message\":\"engine dead\",\"code\":500}\n"}, {}, false,
       false, "engine dead"},
      {"an error record without a message", {"data: {\"object\":\"error\",\"code\":500}\n"}, {}, false, false,
       R"({"object":"error","code":500})"},
      {"another object is no error", {"data: {\"object\":\"errors\",\"choices\":[{\"delta\":{\"content\":\"c\"}}]}\n"},
       {"c"}},
      {"a null error is no error", {"data: {\"error\":null}\n" + content("b")}, {"b"}},
      {"an error given as a number", {"data: {\"error\":42}\n"}, {}, false, false, "42"},
  };
  for (const Case& c : cases) {
    SseLineBuffer buffer;
    std::string full;
    std::vector<std::string> pieces;
    bool any_thoughts = false;
    for (const std::string& chunk : c.chunks) {
      // Each line by itself too: the state goes from drain to drain.
      std::size_t from = 0;
      while (from < chunk.size()) {
        const std::size_t end = chunk.find('\n', from) + 1;
        buffer.text += chunk.substr(from, end - from);
        from = end;
        std::vector<std::string> found = drain_sse_lines(buffer, full);
        // A closing tag took the pieces before it back.
        if (buffer.answer.taken_back) pieces.clear();
        for (std::string& p : found) pieces.push_back(std::move(p));
        any_thoughts = any_thoughts || buffer.answer.thought_in_drain;
      }
    }
    if (const std::optional<SsePiece> last = finish_sse_answer(buffer, full)) {
      pieces.push_back(full.substr(last->start, last->size));
    }
    EXPECT_EQ(pieces, c.pieces) << c.name;
    std::string joined;
    for (const std::string& p : pieces) joined += p;
    EXPECT_EQ(full, joined) << c.name;
    EXPECT_EQ(buffer.answer.finished, c.finished) << c.name;
    EXPECT_EQ(buffer.answer.thought, c.thought) << c.name;
    EXPECT_EQ(buffer.answer.error, c.error) << c.name;
    // A think block is a sign of thoughts even when it held only blanks.
    const bool blank_block = c.name == "white space only thoughts" || c.name == "a closing tag at the start" ||
                             c.name == "a closing tag after white space only";
    EXPECT_EQ(any_thoughts, c.thought || blank_block) << c.name;
  }
}

// The body as the client receives it, however the network cut it: a
// byte-order mark at its start is no text of it, one later on is; a whole
// JSON body is read at its end, events after white space are still events.
TEST(EventStream, ByteOrderMarkAndWholeBodiesWhateverTheCuts) {
  const std::string event = "data: " + delta_json("\xEF\xBB\xBFok") + "\n";
  const std::string whole = R"({"choices":[{"message":{"content":"whole"},"finish_reason":"stop"}]})";
  struct Case {
    std::string name;
    std::string body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a mark before the events", "\xEF\xBB\xBF" + event, "\xEF\xBB\xBFok"},
      {"no mark", event, "\xEF\xBB\xBFok"},
      {"a mark before a whole body", "\xEF\xBB\xBF\n " + whole, "whole"},
      {"white space before the events", "\xEF\xBB\xBF\n" + event, "\xEF\xBB\xBFok"},
  };
  for (const Case& c : cases) {
    // Every cut into two chunks, the empty first one included.
    for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
      EventStream stream;
      std::string joined;
      for (const std::string_view part : {std::string_view(c.body).substr(0, cut), std::string_view(c.body).substr(cut)}) {
        ASSERT_TRUE(stream.feed(part)) << c.name;
        for (const SsePiece& p : stream.pieces()) joined += stream.full_text().substr(p.start, p.size);
      }
      stream.finish();
      for (const SsePiece& p : stream.pieces()) joined += stream.full_text().substr(p.start, p.size);
      EXPECT_EQ(stream.full_text(), c.text) << c.name << " cut at " << cut;
      EXPECT_EQ(joined, c.text) << c.name << " cut at " << cut;
    }
  }
}

// The event-stream format's three line ends, and its events named "error",
// however the network cut the body: a carriage return and the line feed
// after it in the next chunk are one line end, never a blank line that ends
// the event.
TEST(EventStream, LineEndsAndErrorEventsWhateverTheCuts) {
  const std::string a = "data: " + delta_json("a");
  const std::string b = "data: " + delta_json("b");
  struct Case {
    std::string name;
    std::string body;
    std::string text;   // the reply text so far
    std::string error;  // the answer's error; none when empty
  };
  const std::vector<Case> cases = {
      {"line feeds", a + "\n\n" + b + "\n\ndata: [DONE]\n\n", "ab", ""},
      {"lone carriage returns", a + "\r\r" + b + "\r\rdata: [DONE]\r\r", "ab", ""},
      {"carriage returns and line feeds", a + "\r\n\r\n" + b + "\r\n\r\ndata: [DONE]\r\n\r\n", "ab", ""},
      {"an error event, lone carriage returns",
       a + "\r\revent: error\rdata: {\"message\":\"model unloaded\"}\r\r" + b + "\r\r", "a", "model unloaded"},
      {"an error event, carriage returns and line feeds",
       a + "\r\n\r\nevent: error\r\ndata: {\"message\":\"model unloaded\"}\r\n\r\n", "a", "model unloaded"},
      {"an error event wrapping its error", "event:error\ndata: {\"error\":{\"message\":\"busy\"}}\n\n", "", "busy"},
      {"an error event named after its data", "data: {\"message\":\"named late\"}\nevent: error\n\n", "",
       "named late"},
      {"an error event of plain text over two lines", "event: error\ndata: out of\ndata: memory\n\n", "",
       "out of\nmemory"},
      {"an error event the body ends in", a + "\n\nevent: error\ndata: {\"message\":\"cut\"}\n", "a", "cut"},
      {"an error event without data is none", "event: error\n\n" + a + "\n\n", "a", ""},
      {"another event's name does not carry over",
       "event: ping\ndata: {\"message\":\"x\"}\n\n" + a + "\n\nevent: error\n\n" + b + "\n\n", "ab", ""},
  };
  for (const Case& c : cases) {
    // Every cut into two chunks, the empty first one included.
    for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
      EventStream stream;
      for (const std::string_view part : {std::string_view(c.body).substr(0, cut), std::string_view(c.body).substr(cut)}) {
        ASSERT_TRUE(stream.feed(part)) << c.name;
        if (stream.answer().error) break;
      }
      if (!stream.answer().error) stream.finish();
      EXPECT_EQ(stream.full_text(), c.text) << c.name << " cut at " << cut;
      EXPECT_EQ(stream.answer().error.value_or(""), c.error) << c.name << " cut at " << cut;
    }
  }
}

TEST(CutServerText, KeepsWholeCharactersUpToTheLimit) {
  EXPECT_EQ(cut_server_text("short", 5), "short");
  EXPECT_EQ(cut_server_text("longer", 5), "longe…");
  EXPECT_EQ(cut_server_text("\u00E9\u00E9\u00E9\u4E2D", 3), "\u00E9\u00E9\u00E9…");
  EXPECT_EQ(cut_server_text("", 3), "");
}

TEST(LocalOnly, NothingIsSentToAnotherHost) {
  const BackendHealth health = probe_backend("http://192.168.1.5:1234");
  EXPECT_EQ(health, (BackendHealth{false, {}, std::string(NOT_LOCAL_ENDPOINT_ERROR)}));
  EXPECT_EQ(ai_health("http://example.com"),
            R"j({"connected":false,"models":[],"error":"endpoint must be localhost (127.0.0.1 / localhost)"})j");
  auto r = stream_chat_completion(
      {.endpoint = "http://localhost.example.com:1234", .model = "m", .messages = {{"user", "x"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NOT_LOCAL_ENDPOINT_ERROR);
}

}  // namespace
}  // namespace talvex::ai
