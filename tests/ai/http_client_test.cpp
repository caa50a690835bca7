// The HTTP module: status texts, error-body decoding, and the wakes an
// exchange gives its sink over real loopback sockets.

#include "ai/http_client.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/script_server.hpp"

namespace talvex::http {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

TEST(StatusText, RegisteredPhraseOrUnknown) {
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "200 OK"},
      {302, "302 Found"},
      {400, "400 Bad Request"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {422, "422 Unprocessable Content"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

TEST(DecodeBodyText, ByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    std::string bytes, content_type, text;
  };
  const std::vector<Case> cases = {
      {"plain", "", "plain"},
      {"caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
      {"a\xFF" "b", "application/json", "a" + FFFD + "b"},
      {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain;charset=\"ISO-8859-1\"", "caf\xC3\xA9"},
      {"\x80", "text/plain; charset=windows-1252", "\xE2\x82\xAC"},
      {std::string("h\0\xE9\0", 4), "text/plain; charset=utf-16le", "h\xC3\xA9"},
      {"\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
      // Undecodable bytes of any charset become U+FFFD.
      {"\x81 a", "text/plain; charset=shift_jis", FFFD + " a"},
      {"\xAE", "text/plain; charset=iso-8859-7", FFFD},
      {"caf\xC3\xA9", "text/plain; charset=x-no-such-charset", "caf\xC3\xA9"},
      // A byte-order mark wins over the header.
      {"\xEF\xBB\xBFok", "text/plain; charset=iso-8859-1", "ok"},
      {std::string("\xFF\xFEh\0\xE9\0", 6), "text/plain; charset=utf-8", "h\xC3\xA9"},
      {std::string("\xFE\xFF\0h\0\xE9", 6), "", "h\xC3\xA9"},
      {std::string("\xFF\xFEh\0\x00\xD8", 6), "", "h" + FFFD},  // lone surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.text) << c.content_type;
  }
}

// --- Wakes ---------------------------------------------------------------------

using namespace std::chrono_literals;
using testing::Script;
using testing::ScriptServer;
namespace step = testing::step;

// Notes every wake; answers Stop at the head line numbered `stop_at_line`.
class WakeLog final : public ResponseSink {
 public:
  explicit WakeLog(std::optional<std::size_t> stop_at_line = std::nullopt)
      : stop_at_line_(stop_at_line) {}

  Step on_head(int status, std::string_view) override {
    head_status = status;
    return Step::Continue;
  }
  Step on_chunk(std::string_view bytes) override {
    body.append(bytes);
    return Step::Continue;
  }
  Step on_wake(const Wake& wake) override {
    if (!wake.head_line) {
      loop_wakes.push_back(wake);
      return Step::Continue;
    }
    head_line_statuses.push_back(wake.status);
    return stop_at_line_ == head_line_statuses.size() ? Step::Stop : Step::Continue;
  }

  std::vector<Wake> loop_wakes;
  std::vector<int> head_line_statuses;
  int head_status = 0;
  std::string body;

 private:
  std::optional<std::size_t> stop_at_line_;
};

Request get(const ScriptServer& server) {
  Request request;
  request.url = server.endpoint() + "/v1/models";
  return request;
}

TEST(Exchange, EveryHeadLineWakesTheSinkWithItsStatus) {
  ScriptServer server(Script{step::pause(60ms), step::send("HTTP/1.1 503 Busy\r\n"),
                             step::pause(10ms), step::send("X-One: 1\r\n"), step::pause(10ms),
                             step::send("Content-Length: 2\r\nConnection: close\r\n\r\nno")});
  WakeLog log;
  const Outcome outcome = exchange(get(server), log);
  EXPECT_EQ(outcome.ending, Ending::Finished) << outcome.error;
  // The status line, three head lines and the blank line that ends the head.
  EXPECT_EQ(log.head_line_statuses, (std::vector<int>{503, 503, 503, 503, 503}));
  EXPECT_EQ(log.head_status, 503);
  EXPECT_EQ(log.body, "no");
  // The loop woke the sink while the server was silent, once the request
  // had gone out and before any status was known.
  const auto waiting = std::find_if(log.loop_wakes.begin(), log.loop_wakes.end(),
                                    [](const Wake& w) { return w.request_sent; });
  ASSERT_NE(waiting, log.loop_wakes.end());
  EXPECT_EQ(waiting->status, 0);
}

TEST(Exchange, StopAtAHeadLineEndsTheExchangeWhileTheServerTrickles) {
  Script script{step::send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 400; ++i) {
    script.push_back(step::send(fmt::format("X-Trickle: {}\r\n", i)));
    script.push_back(step::hold(20ms));
  }
  ScriptServer server(script);
  WakeLog log(2);
  const Outcome outcome = exchange(get(server), log);
  EXPECT_EQ(outcome.ending, Ending::Stopped);
  EXPECT_FALSE(outcome.head_received);
  EXPECT_EQ(log.head_line_statuses.size(), 2u);
  EXPECT_TRUE(server.wait_for_hangup().has_value());
}

// Ends the exchange at the first wake that finds the generation stale.
class StaleStop final : public ResponseSink {
 public:
  StaleStop(const GenerationCounter& counter, std::uint64_t generation)
      : counter_(counter), generation_(generation) {}
  Step on_head(int, std::string_view) override {
    {
      std::lock_guard lock(mutex_);
      head_ = true;
    }
    changed_.notify_all();
    return Step::Continue;
  }
  Step on_chunk(std::string_view) override { return Step::Continue; }
  Step on_wake(const Wake&) override {
    return counter_.is_stale(generation_) ? Step::Stop : Step::Continue;
  }
  // Until the head has arrived (bounded).
  void wait_for_head() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return head_; });
  }

 private:
  const GenerationCounter& counter_;
  std::uint64_t generation_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool head_ = false;
};

// The mended fault: a generation bump (or a stop) reached a waiting
// exchange only at its next poll. With the poll made longer than the
// server's silence, only the wake itself can end the exchange while the
// server still holds the connection.
TEST(Exchange, ABumpOrAStopWakesTheWaitAtOnce) {
  struct Case {
    std::string name;
    bool by_stop;
    bool after_head;
  };
  const std::vector<Case> cases = {
      {"a bump before the head", false, false},
      {"a bump after the head", false, true},
      {"a stop before the head", true, false},
      {"a stop after the head", true, true},
  };
  for (const Case& c : cases) {
    GenerationCounter counter;
    const std::uint64_t generation = counter.begin();
    std::stop_source stop;
    StaleStop sink(counter, generation);
    Script script;
    if (c.after_head) {
      script.push_back(step::send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n"));
    }
    // The request (and the head) have arrived: the client is in its wait,
    // or about to be.
    script.push_back(step::call([&] {
      if (c.after_head) sink.wait_for_head();
      if (c.by_stop) {
        stop.request_stop();
      } else {
        counter.cancel();
      }
    }));
    script.push_back(step::hold(20s));
    ScriptServer server(script, 30s);
    const Interrupt interrupt{.stop = stop.get_token(),
                              .deadline = std::nullopt,
                              .counter = &counter,
                              .poll = std::chrono::hours(1)};
    const Outcome outcome = exchange(get(server), sink, interrupt);
    EXPECT_EQ(outcome.ending, c.by_stop ? Ending::StopRequested : Ending::Stopped) << c.name;
    EXPECT_EQ(outcome.head_received, c.after_head) << c.name;
    // The client went while the server still held the line.
    EXPECT_THAT(server.wait_hangups(1, 25s), ::testing::ElementsAre(true)) << c.name;
  }
}

TEST(GenerationCounter, EveryMoveWakesTheWatchersOfTheMoment) {
  GenerationCounter counter;
  int first = 0;
  int second = 0;
  {
    GenerationCounter::Watch a(counter, [&] { ++first; });
    counter.begin();
    {
      GenerationCounter::Watch b(counter, [&] { ++second; });
      counter.cancel();
    }
    counter.cancel();
  }
  counter.begin();
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(counter.current(), 4u);
}

// A head line longer than the limit names the limit (libcurl's own answer
// was "out of memory"); one just within it is read.
TEST(Exchange, AHeadLineOverTheLimitNamesTheLimit) {
  const auto head_with = [](std::size_t value_size) {
    return "HTTP/1.1 200 OK\r\nX-Big: " + std::string(value_size, 'v') +
           "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  };
  // A line somewhat short of the limit, and one somewhat over it.
  {
    ScriptServer server(Script{step::send(head_with(HEAD_LINE_LIMIT - 100))});
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Finished) << outcome.error;
    EXPECT_EQ(log.body, "ok");
  }
  {
    ScriptServer server(Script{step::send(head_with(HEAD_LINE_LIMIT + 100))});
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Failed);
    EXPECT_EQ(outcome.error,
              fmt::format("{} ({}/v1/models)", HEAD_LINE_TOO_LONG, server.endpoint()));
  }
  {
    // A line that never ends fails as soon as it passes the limit.
    ScriptServer server(Script{step::send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(HEAD_LINE_LIMIT, 'v')),
                               step::hold(20s)},
                        30s);
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Failed);
    EXPECT_EQ(outcome.error,
              fmt::format("{} ({}/v1/models)", HEAD_LINE_TOO_LONG, server.endpoint()));
    EXPECT_THAT(server.wait_hangups(1, 25s), ::testing::ElementsAre(true));
  }
}


// The whole head, interim heads included, is held to libcurl's limit (the
// Winsock client read a server's head lines or interim heads until it
// stopped); a head of many lines within it is read.
TEST(Exchange, TheHeadIsHeldToItsLimitInterimHeadsIncluded) {
  std::string many_lines = "HTTP/1.1 100 Continue\r\n\r\n";
  many_lines += "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 200; ++i) many_lines += fmt::format("X-Line-{}: {}\r\n", i, std::string(1000, 'v'));
  many_lines += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
  {
    ScriptServer server(Script{step::send(many_lines)});
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Finished) << outcome.error;
    EXPECT_EQ(log.body, "ok");
  }
  const struct {
    std::string name;
    std::string first;
    std::string flood;
  } endless[] = {
      {"head lines without end", "HTTP/1.1 200 OK\r\n", "X-Flood: " + std::string(100, 'f') + "\r\n"},
      {"interim heads without end", "", "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const auto& c : endless) {
    ScriptServer server(Script{step::send(c.first), step::flood(c.flood, 20s)}, 30s);
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Failed) << c.name;
    EXPECT_FALSE(outcome.head_received) << c.name;
    EXPECT_EQ(outcome.error, fmt::format("{} ({}/v1/models)", HEAD_TOO_LONG, server.endpoint())) << c.name;
  }
}

// A Content-Length that is no number is a framing error: the body's end
// cannot be known (the Winsock client read such a body to the close as a
// success, libcurl takes "12abc" as 12). Blanks around a number are fine.
TEST(Exchange, AContentLengthThatIsNoNumberFails) {
  const auto response = [](const std::string& length) {
    return "HTTP/1.1 200 OK\r\nContent-Length:" + length + "\r\nConnection: close\r\n\r\nok, and more";
  };
  for (const std::string length : {" 12abc", " -1", " +2", "", " 2 2", " 0x2"}) {
    ScriptServer server(Script{step::send(response(length))});
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Failed) << "[" << length << "]";
    EXPECT_EQ(outcome.error, fmt::format("{} ({}/v1/models)", INVALID_CONTENT_LENGTH, server.endpoint()))
        << "[" << length << "]";
    EXPECT_EQ(log.body, "") << "[" << length << "]";
  }
  ScriptServer server(Script{step::send(response(" \t2 "))});
  WakeLog log;
  const Outcome outcome = exchange(get(server), log);
  EXPECT_EQ(outcome.ending, Ending::Finished) << outcome.error;
  EXPECT_EQ(log.body, "ok");
}

// The head and a chunked body's framing read by HTTP's rules on both
// clients, libcurl's verdict the one the Winsock client follows, whatever
// the reads: each response whole, then one byte per write, then, where a
// case names a split, in two writes. The Winsock client took a code that
// reads as 0 for no status line yet (so its failure depended on the reads),
// a signed code for an interim head's, "notchunked" for chunked, and of two
// lengths the last (as libcurl did). It also judged a status line whose
// read ended after its code with a blank put after it ("020X" failed as not
// HTTP whole, as an unsupported code split), refused a chunk-size line or
// the bytes after a chunk's data only when a read ended past the head-line
// limit before their line feed, took a size of any number of digits, read
// the rest of a size line as libcurl does not (a blank before the size,
// other bytes after it), and took a trailer line's first bytes for a whole
// line against the trailers' limit.
TEST(Exchange, TheHeadAndTheChunksAreReadByHttpRulesWhateverTheReads) {
  const std::string ok = "Content-Length: 2\r\nConnection: close\r\n\r\nok";
  const std::string chunked_ok = "Connection: close\r\n\r\n2\r\nok\r\n0\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // A run of bytes that takes its line past the head-line limit after the
  // chunked head, and a split in it past the limit.
  const auto past_the_limit = [](char byte) { return std::string(HEAD_LINE_LIMIT + 100, byte); };
  const std::size_t split_past_the_limit = chunked.size() + HEAD_LINE_LIMIT + 50;
  // Trailer lines a little short of the head's limit together, then one
  // over a line's limit, split where its bytes so far pass the head's.
  const std::string last_chunk = chunked + "2\r\nok\r\n0\r\n";
  const std::string filler = "X-Filler: " + std::string(3988, 'f') + "\r\n";
  std::string trailers;
  while (trailers.size() + filler.size() <= HEAD_LIMIT) trailers += filler;
  const std::size_t split_past_the_trailers_limit = last_chunk.size() + HEAD_LIMIT + 300;
  struct Case {
    std::string name;
    std::string response;
    Ending ending;
    bool head_received;
    std::string body;
    std::string_view error;  // before the head, the address follows it
    std::size_t split = 0;   // where the first of two writes ends; 0 for none
  };
  const std::vector<Case> cases = {
      {"a code that reads as 0", "HTTP/1.1 000 X\r\n" + ok, Ending::Failed, false, "", UNSUPPORTED_STATUS_CODE},
      {"a code that reads as 0 after an interim head", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 000 X\r\n" + ok,
       Ending::Failed, false, "", UNSUPPORTED_STATUS_CODE},
      {"a signed code", "HTTP/1.1 -12 X\r\n" + ok, Ending::Failed, false, "", UNSUPPORTED_STATUS_CODE},
      {"a code below 100", "HTTP/1.1 099 X\r\n" + ok, Ending::Failed, false, "", UNSUPPORTED_STATUS_CODE},
      {"a code below 100 and no blank after it", "HTTP/1.1 020X\r\n" + ok, Ending::Failed, false, "",
       UNSUPPORTED_STATUS_CODE, std::string_view("HTTP/1.1 020").size()},
      {"a code of four digits", "HTTP/1.1 2000 X\r\n" + ok, Ending::Failed, false, "", UNSUPPORTED_STATUS_CODE},
      {"a coding that only ends in chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: notchunked\r\n" + chunked_ok,
       Ending::Failed, true, "", UNKNOWN_TRANSFER_CODING},
      {"chunked in a list of codings, in capitals",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, Chunked\r\n" + chunked_ok, Ending::Finished, true, "ok", ""},
      {"two different lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 5\r\nConnection: close\r\n\r\nok, and more",
       Ending::Failed, false, "", INVALID_CONTENT_LENGTH},
      {"one length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 02\r\n" + ok, Ending::Finished,
       true, "ok", ""},
      {"an interim head's length is its own",
       "HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\n" + ok + ", and more",
       Ending::Finished, true, "ok", ""},
      {"a chunk size of 16 digits", chunked + "0000000000000002\r\nok\r\n0\r\n\r\n", Ending::Finished, true, "ok",
       ""},
      {"a chunk size of 17 digits", chunked + "00000000000000002\r\nok\r\n0\r\n\r\n", Ending::Failed, true, "",
       CHUNK_SIZE_TOO_LONG},
      {"a chunk size's leading zeros past the limit", chunked + past_the_limit('0') + "2\r\nok\r\n0\r\n\r\n",
       Ending::Failed, true, "", CHUNK_SIZE_TOO_LONG, split_past_the_limit},
      {"a chunk size past a signed 64-bit number", chunked + "8000000000000000\r\nok\r\n0\r\n\r\n", Ending::Failed,
       true, "", CHUNK_SIZE_UNREADABLE},
      {"a blank before a chunk size", chunked + " 2\r\nok\r\n0\r\n\r\n", Ending::Failed, true, "",
       CHUNK_SIZE_UNREADABLE},
      {"other bytes after a chunk size", chunked + "2 x\r\nok\r\n0\r\n\r\n", Ending::Finished, true, "ok", ""},
      {"a chunk extension past the limit", chunked + "2;" + past_the_limit('e') + "\r\nok\r\n0\r\n\r\n",
       Ending::Finished, true, "ok", "", split_past_the_limit},
      {"bytes past the limit between a chunk's data and its line break",
       chunked + "2\r\nok" + past_the_limit('x') + "\r\n0\r\n\r\n", Ending::Failed, true, "ok", CHUNK_MALFORMED,
       split_past_the_limit},
      {"a trailer line over its limit where the trailers pass theirs",
       last_chunk + trailers + "X-Long: " + std::string(TRAILER_LINE_LIMIT, 'l') + "\r\n\r\n", Ending::Failed, true,
       "ok", TRAILER_LINE_TOO_LONG, split_past_the_trailers_limit},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, Script>> feedings;
    feedings.emplace_back("whole", Script{step::send(c.response)});
    // A long response goes a KiB per write: a pause after each of its
    // bytes would take minutes.
    const std::size_t piece = c.response.size() > 4096 ? 1024 : 1;
    Script pieces;
    for (std::size_t at = 0; at < c.response.size(); at += piece) {
      pieces.push_back(step::send(c.response.substr(at, piece)));
      pieces.push_back(step::pause(1ms));
    }
    feedings.emplace_back(piece == 1 ? "byte by byte" : "a KiB per write", std::move(pieces));
    if (c.split != 0) {
      feedings.emplace_back(fmt::format("split after byte {}", c.split),
                            Script{step::send(c.response.substr(0, c.split)), step::pause(10ms),
                                   step::send(c.response.substr(c.split))});
    }
    for (const auto& [feeding, script] : feedings) {
      ScriptServer server(script);
      WakeLog log;
      const Outcome outcome = exchange(get(server), log);
      const std::string name = c.name + ", " + feeding;
      EXPECT_EQ(outcome.ending, c.ending) << name << ": " << outcome.error;
      EXPECT_EQ(outcome.head_received, c.head_received) << name;
      EXPECT_EQ(log.body, c.body) << name;
      const std::string error = c.error.empty() || c.head_received
                                    ? std::string(c.error)
                                    : fmt::format("{} ({}/v1/models)", c.error, server.endpoint());
      EXPECT_EQ(outcome.error, error) << name;
    }
  }
}

// The mended fault: trailer lines after a chunked body were all kept by
// libcurl, without a limit. They are held to the limit of a whole head, and
// each to libcurl's limit of one line (which it reported as running out of
// memory); a few of them, a long one among them, are no failure.
TEST(Exchange, TrailerLinesAreHeldToTheHeadsLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  {
    ScriptServer server(Script{step::send(head + "2\r\nok\r\n0\r\nX-Checksum: 1\r\nX-Long: " +
                                          std::string(TRAILER_LINE_LIMIT - 20, 'l') + "\r\nX-Other: 2\r\n\r\n")});
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Finished) << outcome.error;
    EXPECT_EQ(log.body, "ok");
  }
  // Trailers without end after the body: one endless line, or endless lines.
  const struct {
    std::string after_last_chunk;
    std::string flood;
    std::string_view error;
  } endless[] = {
      {"X-Endless: ", std::string(1000, 't'), TRAILER_LINE_TOO_LONG},
      {"", "X-Trailer: " + std::string(100, 't') + "\r\n", TRAILERS_TOO_LONG},
  };
  for (const auto& c : endless) {
    ScriptServer server(Script{step::send(head + "2\r\nok\r\n0\r\n" + c.after_last_chunk), step::flood(c.flood, 20s)},
                        30s);
    WakeLog log;
    const Outcome outcome = exchange(get(server), log);
    EXPECT_EQ(outcome.ending, Ending::Failed) << c.error;
    EXPECT_TRUE(outcome.head_received) << c.error;
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(log.body, "ok") << c.error;
  }
}

// A stop or a passed deadline ends an exchange while the server keeps
// sending as fast as it can, not only between the loop's batches (the
// bound is a safety net: the figures are in the stale-stop benchmark).
TEST(Exchange, AStopOrTheDeadlineEndsItWhileDataFlows) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
  for (const bool by_deadline : {false, true}) {
    ScriptServer server(Script{step::send(head), step::flood(std::string(16 * 1024, ':') + "\n", 20s)}, 30s);
    std::stop_source source;
    Interrupt interrupt;
    interrupt.stop = source.get_token();
    if (by_deadline) interrupt.deadline = std::chrono::steady_clock::now() + 300ms;
    std::size_t received = 0;
    class Counting final : public ResponseSink {
     public:
      explicit Counting(std::size_t& received, std::stop_source& source, bool stop)
          : received_(received), source_(source), stop_(stop) {}
      Step on_head(int, std::string_view) override { return Step::Continue; }
      Step on_chunk(std::string_view bytes) override {
        received_ += bytes.size();
        if (stop_ && received_ > 1024 * 1024) source_.request_stop();
        return Step::Continue;
      }

     private:
      std::size_t& received_;
      std::stop_source& source_;
      bool stop_;
    } sink(received, source, !by_deadline);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = exchange(get(server), sink, interrupt);
    EXPECT_EQ(outcome.ending, by_deadline ? Ending::DeadlinePassed : Ending::StopRequested);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_GT(received, 0u);
  }
}

}  // namespace
}  // namespace talvex::http
