// The chat-completions client over real loopback sockets, against the
// scripted server: request shape, stream framing, split characters,
// cancellation (also while the server is silent), outside aborts, error
// statuses and bodies, refused connections and the probe's answers.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai.hpp"
#include "base/echo.hpp"
#include "support/scoped_env.hpp"
#include "support/script_server.hpp"

namespace talvex::ai {
namespace {

using namespace std::chrono_literals;
using testing::chunk;
using testing::chunked_sse_head;
using testing::data_event;
using testing::http_head;
using testing::http_response;
using testing::LAST_CHUNK;
using testing::RecordedRequest;
using testing::Script;
using testing::ScriptServer;
using testing::sse_head;
namespace step = testing::step;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<ChatMessage> MESSAGES = {{"system", "You help."}, {"user", "Hi \"there\""}};

// "data: {...}\n": one event line without the blank line after it.
std::string data_line(const std::string& content) {
  std::string event = data_event(content);
  event.pop_back();
  return event;
}
std::string without_line_feed(std::string line) {
  line.pop_back();
  return line;
}

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A call to the endpoint with the model "m" and MESSAGES; the fields of
// `with` that are given replace those.
CompletionCall call_to(const std::string& endpoint, CompletionCall with = {}) {
  with.endpoint = endpoint;
  if (with.model.empty()) with.model = "m";
  if (with.messages.empty()) with.messages = MESSAGES;
  return with;
}
CompletionCall call_to(const ScriptServer& server, CompletionCall with = {}) {
  return call_to(server.endpoint(), std::move(with));
}

struct Collected {
  std::vector<std::string> pieces;
  StreamSink<std::string> callback() {
    return [this](const std::string& piece) { pieces.push_back(piece); };
  }
};

// Runs `f` on another thread after `delay`; joined on destruction.
class Later {
 public:
  template <class F>
  Later(std::chrono::milliseconds delay, F f) : thread_([delay, f] {
      std::this_thread::sleep_for(delay);
      f();
    }) {}
  ~Later() { thread_.join(); }

 private:
  std::thread thread_;
};

using testing::ScopedEnv;

TEST(StreamChatCompletion, SendsExactlyTheRequestAndNothingElse) {
  ScriptServer server(Script{step::send(sse_head() + data_event("ok") + "data: [DONE]\n\n")});
  // Proxy settings of the environment are ignored: the request goes only to
  // the configured address.
  ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");

  auto r = stream_chat_completion({.endpoint = "  " + server.endpoint() + "// ",
                                   .model = "model:7b ",
                                   .messages = MESSAGES,
                                   .temperature = 0.0f});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "ok");

  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& q = requests[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.target, "/v1/chat/completions");
  EXPECT_EQ(q.header("Content-Type"), "application/json");
  EXPECT_EQ(q.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(q.body, write_chat_request(ChatRequest{"model:7b ", MESSAGES, true, 0.0f}));
  EXPECT_THAT(q.body, HasSubstr(R"("stream":true,"temperature":0.0})"));
  for (const char* absent : {"Authorization", "Proxy-Authorization", "Cookie", "Expect"}) {
    EXPECT_FALSE(q.header(absent)) << absent;
  }
}

// One stream with every framing case, spread over several network chunks.
TEST(StreamChatCompletion, EveryFramingCase) {
  ScriptServer server(Script{
      step::send(chunked_sse_head()),
      step::send(chunk(": comment\r\nevent: message\r\nid: 1\r\nretry: 5\r\n\r\n")),
      step::send(chunk("data: " + std::string(R"({"choices":[{"delta":{"role":"assistant"}}]})") +
                       "\r\n\r\n" + data_event("Hel"))),
      step::pause(10ms),
      step::send(chunk("data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n"
                       "data: not json\n\n"
                       "DATA: " + data_event("caps").substr(6) +
                       "data:" + data_event("lo").substr(5))),
      step::send(chunk("data: [DONE]\n\n" + data_event(" world") + "data: " +
                       R"({"choices":[{"delta":{"content":""}}]})" + "\n")),
      step::pause(10ms),
      step::send(chunk(data_line("!") + without_line_feed(data_line(" tail")))),
      step::send(LAST_CHUNK),
  });
  Collected got;
  auto r = stream_chat_completion(call_to(server, {.on_piece = got.callback()}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Hello world!");  // the last line had no line feed
  EXPECT_THAT(got.pieces, ElementsAre("Hel", "lo", " world", "!"));
}

TEST(StreamChatCompletion, SplitCharactersArriveWhole) {
  const std::string event = data_event("\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80");
  const std::size_t e = event.find("\xC3\xA9");
  const std::size_t euro = event.find("\xE2\x82\xAC");
  const std::size_t smile = event.find("\xF0\x9F\x98\x80");
  Script script{step::send(sse_head())};
  std::size_t from = 0;
  for (std::size_t cut : {e + 1, euro + 2, smile + 1, smile + 3}) {
    script.push_back(step::send(event.substr(from, cut - from)));
    script.push_back(step::pause(15ms));
    from = cut;
  }
  script.push_back(step::send(event.substr(from) + testing::STREAM_END));
  ScriptServer server(script);
  Collected got;
  auto r = stream_chat_completion(call_to(server, {.on_piece = got.callback()}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "\xC3\xA9|\xE2\x82\xAC|\xF0\x9F\x98\x80");
  EXPECT_THAT(got.pieces, ElementsAre(*r));
}

TEST(StreamChatCompletion, PieceSinkFailuresStayWithTheSink) {
  ScriptServer server(Script{step::send(sse_head() + data_event("a") + data_event("b") + testing::STREAM_END)});
  std::vector<std::string> seen;
  auto r = stream_chat_completion(call_to(server, {.on_piece = [&](const std::string& piece) {
                                                     seen.push_back(piece);
                                                     throw std::runtime_error("window gone");
                                                   }}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "ab");
  EXPECT_THAT(seen, ElementsAre("a", "b"));
}

// A call stale from its start still sends its request and awaits the
// answer's status: a success ends it with the empty text and no piece, a
// failure is reported however late it comes (the mended fault: after 2 s
// the call gave up with an empty success, and a failure sent later was
// never reported), and a later move of the counter ends the wait.
TEST(StreamChatCompletion, StaleBeforeTheStartAwaitsTheStatus) {
  GenerationCounter counter;
  const std::uint64_t generation = counter.begin();
  counter.cancel();
  const CompletionCall stale{.cancellation = Cancellation{&counter, generation}};
  struct Case {
    std::string name;
    Script script;
    std::string text;  // the result, or the error when `fails`
    bool fails;
  };
  const std::vector<Case> cases = {
      {"a success at once", Script{step::send(sse_head() + data_event("never")), step::hold(8s)}, "", false},
      {"a success late",
       Script{step::pause(2500ms), step::send(sse_head() + data_event("never")), step::hold(8s)}, "", false},
      {"a failure at once", Script{step::send(http_response(500, "Internal Server Error", "text/plain", "boom"))},
       "HTTP 500 Internal Server Error: boom", true},
      {"a failure late", Script{step::pause(2500ms), step::send(http_response(503, "Busy", "text/plain", "busy"))},
       "HTTP 503 Service Unavailable: busy", true},
      {"a failure whose head comes slowly",
       Script{step::send("HTTP/1.1 502 Bad Gateway\r\n"), step::pause(300ms),
              step::send("Content-Type: text/plain\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndown")},
       "HTTP 502 Bad Gateway: down", true},
  };
  for (const Case& c : cases) {
    ScriptServer server(c.script);
    Collected got;
    CompletionCall call = stale;
    call.on_piece = got.callback();
    auto r = stream_chat_completion(call_to(server, call));
    ASSERT_EQ(!r, c.fails) << c.name << ": " << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.text) << c.name;
    EXPECT_TRUE(got.pieces.empty()) << c.name;
    EXPECT_EQ(server.wait_requests(1).size(), 1u) << c.name;
  }
  {
    // A silent server: the next move of the counter ends the wait and the
    // connection.
    ScriptServer server(Script{step::call([&] { counter.cancel(); }), step::hold(20s)}, 30s);
    auto r = stream_chat_completion(call_to(server, stale));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "");
    EXPECT_THAT(server.wait_hangups(1, 25s), ElementsAre(true));
  }
}

// Stale between two pieces of one network chunk: the first was delivered,
// the second not, and the text holds both; later chunks are never read.
TEST(StreamChatCompletion, StaleMidStreamEndsWithTheTextSoFar) {
  ScriptServer server(Script{step::send(sse_head() + data_event("a") + data_event("b")),
                             step::pause(30ms), step::send(data_event("c"))});
  GenerationCounter counter;
  const std::uint64_t generation = counter.begin();
  std::vector<std::string> seen;
  auto r = stream_chat_completion(
      call_to(server, {.cancellation = Cancellation{&counter, generation},
                       .on_piece = [&](const std::string& piece) {
                         seen.push_back(piece);
                         counter.cancel();
                       }}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "ab");
  EXPECT_THAT(seen, ElementsAre("a"));
}

// The mended fault: a stop pressed while the server says nothing ends the
// call (and its connection) instead of leaving it hanging.
TEST(StreamChatCompletion, StaleDuringSilenceEndsTheCallAndItsConnection) {
  struct Case {
    std::string name;
    Script before_silence;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"before the head", Script{}, ""},
      {"after a piece", Script{step::send(sse_head() + data_event("a"))}, "a"},
  };
  for (const Case& c : cases) {
    GenerationCounter counter;
    const std::uint64_t generation = counter.begin();
    // The generation goes stale once the server has fallen silent (and the
    // client holds what came before), however slowly this machine got there.
    const bool after_piece = !c.text.empty();
    Script script = c.before_silence;
    if (!after_piece) script.push_back(step::call([&] { counter.cancel(); }));
    script.push_back(step::hold(8s));
    ScriptServer server(script);
    const auto start = std::chrono::steady_clock::now();
    Result<std::string> r = stream_chat_completion(
        call_to(server, {.cancellation = Cancellation{&counter, generation},
                         .on_piece = [&](const std::string&) { counter.cancel(); }}));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.text) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_THAT(server.wait_hangups(1), ElementsAre(true)) << c.name;
  }
}

// A server that sends its status line and one head line, runs `hook`, then
// trickles one more head line every 20 ms for 8 s while the client stays.
Script trickled_head(const std::string& status_line, std::function<void()> hook) {
  Script script{step::send(status_line + "Content-Type: text/event-stream\r\n"),
                step::call(std::move(hook))};
  for (int i = 0; i < 400; ++i) {
    script.push_back(step::send("X-Trickle: " + std::to_string(i) + "\r\n"));
    script.push_back(step::hold(20ms));
  }
  return script;
}

// The mended fault: head lines that keep coming never keep a stale call
// alive; it ends during the trickle, not after it. A call stale from its
// start awaits the status: a success status line ends it, a failure head
// is awaited until the counter moves again.
TEST(StreamChatCompletion, StaleCallEndsWhileTheServerTricklesItsHead) {
  struct Case {
    std::string name;
    std::string status_line;
    bool stale_from_start;
  };
  const std::vector<Case> cases = {
      {"goes stale during a success head", "HTTP/1.1 200 OK\r\n", false},
      {"goes stale during a failure head", "HTTP/1.1 503 Service Unavailable\r\n", false},
      {"stale from the start", "HTTP/1.1 200 OK\r\n", true},
      {"stale from the start, failure head", "HTTP/1.1 500 Internal Server Error\r\n", true},
  };
  for (const Case& c : cases) {
    GenerationCounter counter;
    const std::uint64_t generation = counter.begin();
    if (c.stale_from_start) counter.cancel();
    ScriptServer server(trickled_head(c.status_line, [&] { counter.cancel(); }));
    Collected got;
    auto r = stream_chat_completion(call_to(
        server, {.cancellation = Cancellation{&counter, generation}, .on_piece = got.callback()}));
    // The head never ended: no status to report, the text so far is empty.
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, "") << c.name;
    EXPECT_TRUE(got.pieces.empty()) << c.name;
    EXPECT_EQ(server.wait_requests(1).size(), 1u) << c.name;
    // The client hung up while the trickle went on (the bound is a safety
    // net). A call stale from the start may be gone before the server's
    // first byte, which the server then sees as a failed send, not a hangup.
    if (!c.stale_from_start) {
      EXPECT_TRUE(server.wait_for_hangup(5s).has_value()) << c.name;
    }
  }
}

TEST(StreamChatCompletion, AbortFromOutsideClosesTheConnection) {
  {
    ScriptServer server(Script{step::send(sse_head() + data_event("a")), step::hold(8s)});
    std::stop_source source;
    Result<std::string> r = fail("not run");
    {
      Later stop(150ms, [&] { source.request_stop(); });
      r = stream_chat_completion(
          call_to(server, {.abort = StreamAbort{source.get_token(), std::nullopt}}));
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), STREAM_STOPPED_ERROR);
    EXPECT_THAT(server.wait_hangups(1), ElementsAre(true));
  }
  {
    ScriptServer server(Script{step::hold(8s)});
    auto r = stream_chat_completion(call_to(
        server, {.abort = StreamAbort{{}, std::chrono::steady_clock::now() + 200ms}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), STREAM_DEADLINE_ERROR);
    EXPECT_THAT(server.wait_hangups(1), ElementsAre(true));
  }
}

TEST(StreamChatCompletion, ErrorStatusesCarryTheDecodedBody) {
  struct Case {
    std::string response;
    std::string error;
  };
  const std::vector<Case> cases = {
      {http_response(404, "Not Found", "application/json", R"({"error":"no such model"})"),
       R"(HTTP 404 Not Found: {"error":"no such model"})"},
      {http_response(503, "Busy", "text/plain; charset=iso-8859-1", "caf\xE9"),
       "HTTP 503 Service Unavailable: caf\xC3\xA9"},
      {http_response(400, "Bad Request", "text/plain; charset=utf-8",
                     std::string("\xFF\xFEo\0k\0", 6)),
       "HTTP 400 Bad Request: ok"},
      // No words, no colon.
      {http_response(418, "Teapot", "", ""), "HTTP 418 <unknown status code>"},
      // Only the start of a long body goes into the text, cut at a character.
      {http_response(500, "Oops", "text/plain; charset=utf-8", repeat("\u00E9", 1000)),
       "HTTP 500 Internal Server Error: " + repeat("\u00E9", SERVER_TEXT_LIMIT) + "…"},
      {http_response(500, "Oops", "text/plain", std::string(SERVER_TEXT_LIMIT, 'x')),
       "HTTP 500 Internal Server Error: " + std::string(SERVER_TEXT_LIMIT, 'x')},
      // Redirects are not followed.
      {http_head(302, "Found", {{"Location", "http://127.0.0.1:9/"}, {"Content-Length", "5"}}) +
           "moved",
       "HTTP 302 Found: moved"},
  };
  for (const Case& c : cases) {
    ScriptServer server(Script{step::send(c.response)});
    auto r = stream_chat_completion(call_to(server));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // A body whose connection fails keeps what arrived of it.
  ScriptServer server(Script{
      step::send(http_head(500, "Internal Server Error", {{"Content-Length", "100"}}) + "part"),
      step::pause(20ms), step::reset()});
  auto r = stream_chat_completion(call_to(server));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "HTTP 500 Internal Server Error: part");
}

// The mended fault: a server that never ended its answer took memory
// without limit. Each part of an answer the client keeps is bounded; past
// its bound the call fails with a text naming it. Each server sends more
// than the bound lets through, then keeps silent until the client hangs up:
// however long the client takes to read it all (the small events take a
// Debug build under ThreadSanitizer some 20 s), no clock ends a case; the
// servers' lifetime only guards against a client that never ends.
TEST(StreamChatCompletion, AnswersThatNeverEndAreCutAtTheirLimits) {
  constexpr auto until_hangup = 10min;
  const std::string part(64 * 1024, 'x');
  Script error_body{step::send(http_head(500, "Internal Server Error", {{"Content-Type", "text/plain"}}))};
  for (int i = 0; i < 64; ++i) error_body.push_back(step::send(part));
  error_body.push_back(step::hold(until_hangup));
  Script long_line{step::send(sse_head() + data_line("a") + "data: ")};
  for (int i = 0; i < 80; ++i) long_line.push_back(step::send(part));
  long_line.push_back(step::hold(until_hangup));
  // Well-formed events that never end (large ones, and many small ones):
  // more writes than the reply's limit lets through.
  const auto past_the_limit = [&](const std::string& events, std::size_t text_each) {
    return Script{step::send(sse_head()), step::repeat(events, COMPLETION_TEXT_LIMIT / text_each + 2),
                  step::hold(until_hangup)};
  };
  const Script endless_events = past_the_limit(data_event(std::string(3 * 1024 * 1024, 'w')), 3 * 1024 * 1024);
  const Script endless_pieces = past_the_limit(repeat(data_event("word "), 1000), 1000 * 5);
  struct Case {
    std::string name;
    Script script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a failure body", error_body,
       "HTTP 500 Internal Server Error: " + std::string(SERVER_TEXT_LIMIT, 'x') +
           "… (the body is over the 256 KiB limit)"},
      {"an event line without its line feed", long_line, "stream error: an event line is over the 4096 KiB limit"},
      {"events of 3 MiB without end", endless_events, "stream error: the answer is over the 4096 KiB limit"},
      {"small events without end", endless_pieces, "stream error: the answer is over the 4096 KiB limit"},
  };
  for (const Case& c : cases) {
    ScriptServer server(c.script, until_hangup);
    Collected got;
    auto r = stream_chat_completion(call_to(server, {.on_piece = got.callback()}));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(StreamChatCompletion, TransportFailuresNameTheirKind) {
  const std::uint16_t port = testing::unused_port();
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port);
  auto refused = stream_chat_completion(call_to(endpoint));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "request failed: connection refused (" + endpoint + "/v1/chat/completions)");

  auto bad_port = stream_chat_completion(call_to("http://localhost:99999"));
  ASSERT_FALSE(bad_port);
  EXPECT_THAT(bad_port.error(), StartsWith("request failed: invalid address"));

  struct Case {
    Script script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Script{step::reset()}, "request failed: connection reset by peer"},
      // Another kind of server on the port.
      {Script{step::send("SSH-2.0-OpenSSH_9.2\r\n")}, "request failed: invalid response"},
      {Script{step::send("HTTP/1.1 abc\r\n\r\n")}, "request failed: invalid response"},
      {Script{step::send(sse_head() + data_event("a")), step::pause(20ms), step::reset()},
       "stream error: connection reset by peer"},
      {Script{step::send(chunked_sse_head() + chunk(data_event("a")))},
       "stream error: connection closed before the body was complete"},
  };
  for (const Case& c : cases) {
    ScriptServer server(c.script);
    auto r = stream_chat_completion(call_to(server));
    ASSERT_FALSE(r) << c.error;
    EXPECT_THAT(r.error(), StartsWith(c.error));
  }
}

// A read failure after the generation went stale is no failure.
TEST(StreamChatCompletion, ReadFailureWhenStaleGivesTheTextSoFar) {
  ScriptServer server(
      Script{step::send(sse_head() + data_event("a")), step::pause(20ms), step::reset()});
  GenerationCounter counter;
  const std::uint64_t generation = counter.begin();
  auto r = stream_chat_completion(
      call_to(server, {.cancellation = Cancellation{&counter, generation},
                       .on_piece = [&](const std::string&) { counter.cancel(); }}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "a");
}

TEST(StreamChatCompletion, TwoStreamsAtOnce) {
  // Each connection waits at the barrier until both are in flight.
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  bool both_met = true;
  auto barrier = [&] {
    std::unique_lock lock(mutex);
    ++waiting;
    arrived.notify_all();
    if (!arrived.wait_for(lock, 3s, [&] { return waiting >= 2; })) both_met = false;
  };
  ScriptServer server([&](const RecordedRequest& q) {
    const std::string who = q.body.find("\"one\"") != std::string::npos ? "one" : "two";
    return Script{step::send(chunked_sse_head() + chunk(data_event(who + "-a "))),
                  step::call(barrier),
                  step::send(chunk(data_event(who + "-b") + testing::STREAM_END) + LAST_CHUNK)};
  });
  Result<std::string> first = fail("not run");
  Result<std::string> second = fail("not run");
  {
    std::jthread a([&] { first = stream_chat_completion(call_to(server, {.model = "one"})); });
    std::jthread b([&] { second = stream_chat_completion(call_to(server, {.model = "two"})); });
  }
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, "one-a one-b");
  EXPECT_EQ(*second, "two-a two-b");
  EXPECT_TRUE(both_met);
}

// libcurl's shared connection cache is not safe across threads, so a call
// never leaves its connection behind for a call on another thread, even when
// the server would keep it alive.
TEST(SharedClient, NoConnectionPassesBetweenCalls) {
  const std::string models = R"({"data":[{"id":"m"}]})";
  ScriptServer server(
      [&](const RecordedRequest& q) {
        if (q.method == "GET") {
          return Script{step::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Content-Length: " +
                                   std::to_string(models.size()) + "\r\n\r\n" + models)};
        }
        return Script{step::send(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: "
            "chunked\r\n\r\n" +
            chunk(data_event("ok") + testing::STREAM_END) + LAST_CHUNK)};
      },
      15s, testing::AfterScript::AwaitNextRequest);
  std::vector<BackendHealth> probes;
  std::vector<Result<std::string>> streams;
  for (int i = 0; i < 2; ++i) {
    std::thread([&] { probes.push_back(probe_backend(server.endpoint())); }).join();
    std::thread([&] {
      streams.push_back(stream_chat_completion(call_to(server)));
    }).join();
  }
  for (const BackendHealth& health : probes) {
    EXPECT_EQ(health, (BackendHealth{true, {"m"}, std::nullopt}));
  }
  for (const Result<std::string>& r : streams) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "ok");
  }
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.connections(), 4u);
}

TEST(ProbeBackend, Answers) {
  struct Case {
    std::string name;
    Script script;
    BackendHealth health;
  };
  const std::vector<Case> cases = {
      {"models in server order",
       Script{step::send(http_response(
           200, "OK", "application/json",
           R"({"object":"list","data":[{"id":"b","object":"model"},{"id":"a"},{"id":"b"}]})"))},
       {true, {"b", "a", "b"}, std::nullopt}},
      {"empty list", Script{step::send(http_response(200, "OK", "application/json", R"({"data":[]})"))},
       {true, {}, std::nullopt}},
      // The body is never read: the server would stay silent past the limit.
      {"failure status from the head alone",
       Script{step::send(http_head(500, "Oops", {{"Content-Length", "1000"}})), step::hold(8s)},
       {false, {}, "HTTP 500 Internal Server Error"}},
      {"not a model list",
       Script{step::send(http_response(200, "OK", "application/json", R"({"models":[]})"))},
       {true, {}, "connected, but failed to parse models: missing field `data` at line 1 column 1"}},
      {"body cut off",
       Script{step::send(http_head(200, "OK", {{"Content-Length", "100"}}) + R"({"data":[)"),
              step::pause(20ms), step::reset()},
       {true, {}, "connected, but failed to parse models: connection reset by peer"}},
  };
  for (const Case& c : cases) {
    ScriptServer server(c.script);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_backend(server.endpoint() + "/"), c.health) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.name;
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/models");
    EXPECT_FALSE(requests[0].header("Authorization"));
  }
  ScriptServer server(Script{step::send(http_response(200, "OK", "", R"({"data":[{"id":"q"}]})"))});
  EXPECT_EQ(ai_health(server.endpoint()), R"({"connected":true,"models":["q"],"error":null})");

  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  EXPECT_EQ(probe_backend(refused),
            (BackendHealth{false, {}, "connection refused (" + refused + "/v1/models)"}));
}

// The mended fault: the probe kept the whole body of a model list that
// never ends (until its 4 s were up). Past its limit it stops reading and
// names the limit; the reader's complaint about a bad list is cut short.
TEST(ProbeBackend, KeepsTheModelListWithinItsLimit) {
  Script endless{step::send(http_head(200, "OK", {{"Content-Type", "application/json"}}) + R"({"data":[)")};
  for (int i = 0; i < 64; ++i) endless.push_back(step::send(std::string(64 * 1024, ' ')));
  endless.push_back(step::hold(8s));
  {
    ScriptServer server(endless);
    EXPECT_EQ(probe_backend(server.endpoint()),
              (BackendHealth{true, {}, "connected, but failed to parse models: the model list is over the 256 KiB limit"}));
  }
  {
    ScriptServer server(Script{step::send(
        http_response(200, "OK", "application/json", R"({"data":")" + std::string(5000, 'm') + R"("})"))});
    const BackendHealth health = probe_backend(server.endpoint());
    EXPECT_TRUE(health.connected);
    ASSERT_TRUE(health.error);
    const std::string prefix = "connected, but failed to parse models: invalid type: string \"mmm";
    EXPECT_THAT(*health.error, StartsWith(prefix));
    // The reader quotes a short prefix of the bad value, so its complaint
    // stays within the server text's limit.
    EXPECT_THAT(*health.error, HasSubstr(std::string(ECHO_LIMIT, 'm') + "…\", expected"));
    EXPECT_THAT(*health.error, ::testing::Not(HasSubstr(std::string(ECHO_LIMIT + 1, 'm'))));
    EXPECT_LE(health.error->size(),
              std::string_view("connected, but failed to parse models: ").size() + SERVER_TEXT_LIMIT);
  }
}

TEST(ProbeBackend, GivesUpAfterFourSeconds) {
  ScriptServer server(Script{step::hold(10s)});
  const auto start = std::chrono::steady_clock::now();
  const BackendHealth health = probe_backend(server.endpoint());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(health.connected);
  EXPECT_TRUE(health.models.empty());
  EXPECT_EQ(health.error, "timed out after 4000 ms (" + server.endpoint() + "/v1/models)");
  EXPECT_GE(elapsed, 3900ms);
  EXPECT_LT(elapsed, 9s);
  EXPECT_THAT(server.wait_hangups(1), ElementsAre(true));
}

}  // namespace
}  // namespace talvex::ai
