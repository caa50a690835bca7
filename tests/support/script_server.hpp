#pragma once
// A stand-in for the language-model server: a loopback HTTP server on an
// ephemeral port that answers every connection by playing a script of steps
// (bytes, pauses, silence, a reset, hooks) and records each request it was
// sent. Bounded in time: it stops by itself after its lifetime, and at once
// when destroyed. Header-only so that the benchmarks can use it too.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "os/loopback.hpp"

namespace talvex::testing {

using namespace std::chrono_literals;
namespace loopback = os::loopback;

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return value;
      }
    }
    return std::nullopt;
  }
};

struct Step {
  enum class Kind { Send, Pause, Hold, Reset, Call, Flood, Repeat };
  Kind kind = Kind::Send;
  std::string bytes;
  std::chrono::milliseconds duration{0};
  std::function<void()> hook;
  std::size_t times = 0;
};

using Script = std::vector<Step>;

namespace step {
// Writes the bytes in one send.
inline Step send(std::string bytes) { return {Step::Kind::Send, std::move(bytes), {}, {}}; }
// Waits, saying nothing.
inline Step pause(std::chrono::milliseconds d) { return {Step::Kind::Pause, {}, d, {}}; }
// Silence until the client hangs up or the time is over; the server notes
// which (see `ScriptServer::hangups`).
inline Step hold(std::chrono::milliseconds d) { return {Step::Kind::Hold, {}, d, {}}; }
// Drops the connection with a TCP reset.
inline Step reset() { return {Step::Kind::Reset, {}, {}, {}}; }
// Runs a function on the connection's thread, between writes.
inline Step call(std::function<void()> f) { return {Step::Kind::Call, {}, {}, std::move(f)}; }
// Writes the bytes again and again, as fast as the client takes them,
// until the time is over or the client hangs up (a server that never stops).
inline Step flood(std::string bytes, std::chrono::milliseconds d) {
  return {Step::Kind::Flood, std::move(bytes), d, {}};
}
// Writes the bytes so many times, as fast as the client takes them, however
// long that takes (until the client hangs up, or the server's lifetime ends).
inline Step repeat(std::string bytes, std::size_t times) {
  return {Step::Kind::Repeat, std::move(bytes), {}, {}, times};
}
}  // namespace step

// --- Response texts -----------------------------------------------------------

// A response head; every answer closes its connection afterwards.
inline std::string http_head(int status, std::string_view reason,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
  for (const auto& [key, value] : headers) out += fmt::format("{}: {}\r\n", key, value);
  out += "Connection: close\r\n\r\n";
  return out;
}

// An event-stream head whose body ends when the connection closes.
inline std::string sse_head() { return http_head(200, "OK", {{"Content-Type", "text/event-stream"}}); }

// An event-stream head with a chunked body, as most servers send it.
inline std::string chunked_sse_head() {
  return http_head(200, "OK",
                   {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}});
}
inline std::string chunk(std::string_view data) {
  return fmt::format("{:x}\r\n{}\r\n", data.size(), data);
}
inline const std::string LAST_CHUNK = "0\r\n\r\n";

// A whole response with a Content-Length.
inline std::string http_response(int status, std::string_view reason, std::string_view content_type,
                                 std::string_view body) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (!content_type.empty()) headers.emplace_back("Content-Type", std::string(content_type));
  headers.emplace_back("Content-Length", std::to_string(body.size()));
  return http_head(status, reason, headers) + std::string(body);
}

// One event carrying a content delta: "data: {...}\n\n".
inline std::string data_event(std::string_view content) {
  nlohmann::json chunk = {{"choices", {{{"delta", {{"content", std::string(content)}}}}}}};
  return "data: " + chunk.dump() + "\n\n";
}

// How a real server ends a complete answer: a chunk whose finish_reason is
// not null, then "[DONE]".
inline const std::string STREAM_END =
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n";

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline std::uint16_t unused_port() { return os::loopback::unused_port(); }

// --- The server ---------------------------------------------------------------

// What a connection does once its script has played: close (the usual), or
// wait for the client's next request on it, as a keep-alive server does.
enum class AfterScript { Close, AwaitNextRequest };

class ScriptServer {
 public:
  using Responder = std::function<Script(const RecordedRequest&)>;

  explicit ScriptServer(Script script, std::chrono::milliseconds lifetime = 15s,
                        AfterScript after = AfterScript::Close)
      : ScriptServer(Responder([script](const RecordedRequest&) { return script; }), lifetime,
                     after) {}

  explicit ScriptServer(Responder respond, std::chrono::milliseconds lifetime = 15s,
                        AfterScript after = AfterScript::Close)
      : respond_(std::move(respond)), after_(after), deadline_(Clock::now() + lifetime) {
    Result<loopback::Listener> listener = loopback::listen(16);
    if (!listener) throw std::runtime_error("script server: " + listener.error());
    listener_ = std::move(listener->socket);
    port_ = listener->port;
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~ScriptServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
  }

  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string endpoint() const { return fmt::format("http://127.0.0.1:{}", port_); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Waits (bounded) until `count` requests have been read: the client may
  // return before the server thread has taken in what it sent.
  std::vector<RecordedRequest> wait_requests(std::size_t count,
                                             std::chrono::milliseconds limit = 5s) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
  }

  // How many connections were accepted so far.
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
  }

  // For every hold step played so far: whether the client hung up during it.
  std::vector<bool> hangups() const {
    std::lock_guard lock(mutex_);
    return hangups_;
  }

  // Waits until `count` hold steps have ended (bounded).
  std::vector<bool> wait_hangups(std::size_t count, std::chrono::milliseconds limit = 5s) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return hangups_.size() >= count; });
    return hangups_;
  }

  // Waits (bounded) until the client hangs up during a hold step: how many
  // hold steps had played by then, that one included; none when no hold
  // saw the client go.
  std::optional<std::size_t> wait_for_hangup(std::chrono::milliseconds limit = 5s) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !hangups_.empty() && hangups_.back(); });
    if (hangups_.empty() || !hangups_.back()) return std::nullopt;
    return hangups_.size();
  }

 private:
  using Clock = std::chrono::steady_clock;
  using Socket = loopback::Socket;
  static constexpr std::chrono::milliseconds SLICE{20};

  bool over() const { return stopping_ || Clock::now() >= deadline_; }

  void accept_loop() {
    while (!over()) {
      std::optional<Socket> socket = loopback::accept(listener_, SLICE);
      if (!socket) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, s = std::move(*socket)]() mutable { serve(std::move(s)); });
    }
  }

  // Waits for the socket to become readable, in slices, until `until`.
  bool wait_readable(const Socket& socket, Clock::time_point until) const {
    while (!over()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left <= 0ms) return false;
      if (loopback::wait_readable(socket, std::min(left, SLICE))) return true;
    }
    return false;
  }

  std::optional<RecordedRequest> read_request(const Socket& socket) const {
    std::string data;
    std::size_t head_end = std::string::npos;
    auto read_more = [&] {
      if (!wait_readable(socket, deadline_)) return false;
      char buffer[8192];
      const std::ptrdiff_t n = loopback::receive(socket, buffer);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return true;
    };
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) return std::nullopt;
    }
    RecordedRequest request;
    std::string_view head(data.data(), head_end);
    std::size_t eol = head.find("\r\n");
    std::string_view first = head.substr(0, eol);
    std::size_t s1 = first.find(' ');
    std::size_t s2 = first.rfind(' ');
    request.method = std::string(first.substr(0, s1));
    request.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
    request.version = std::string(first.substr(s2 + 1));
    while (eol != std::string_view::npos) {
      head.remove_prefix(eol + 2);
      eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    std::size_t length = 0;
    if (auto text = request.header("Content-Length")) length = std::stoul(*text);
    while (data.size() < head_end + 4 + length) {
      if (!read_more()) return std::nullopt;
    }
    request.body = data.substr(head_end + 4, length);
    return request;
  }

  // True while the client is still there; false once it hung up.
  bool hold(const Socket& socket, std::chrono::milliseconds d) const {
    const Clock::time_point until = Clock::now() + d;
    while (wait_readable(socket, until)) {
      char buffer[512];
      if (loopback::receive(socket, buffer) <= 0) return false;
    }
    return true;
  }

  void record_hold(bool hung_up) {
    {
      std::lock_guard lock(mutex_);
      hangups_.push_back(hung_up);
    }
    changed_.notify_all();
  }

  enum class Played { Whole, ClientGone, ResetSent };

  Played play(const Socket& socket, const Script& script) {
    for (const Step& s : script) {
      if (over()) return Played::Whole;
      switch (s.kind) {
        case Step::Kind::Send:
          if (!loopback::send_all(socket, s.bytes)) return Played::ClientGone;
          break;
        case Step::Kind::Pause: {
          const Clock::time_point until = Clock::now() + s.duration;
          while (!over() && Clock::now() < until) std::this_thread::sleep_for(5ms);
          break;
        }
        case Step::Kind::Hold: {
          bool still_there = hold(socket, s.duration);
          record_hold(!still_there);
          if (!still_there) return Played::ClientGone;
          break;
        }
        case Step::Kind::Reset:
          return Played::ResetSent;
        case Step::Kind::Call:
          s.hook();
          break;
        case Step::Kind::Flood: {
          const Clock::time_point until = Clock::now() + s.duration;
          while (!over() && Clock::now() < until) {
            if (!loopback::send_all(socket, s.bytes)) return Played::ClientGone;
          }
          break;
        }
        case Step::Kind::Repeat:
          for (std::size_t i = 0; i < s.times && !over(); ++i) {
            if (!loopback::send_all(socket, s.bytes)) return Played::ClientGone;
          }
          break;
      }
    }
    return Played::Whole;
  }

  void serve(Socket socket) {
    Played played = Played::Whole;
    do {
      std::optional<RecordedRequest> request = read_request(socket);
      if (!request) return;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      changed_.notify_all();
      played = play(socket, respond_(*request));
    } while (played == Played::Whole && after_ == AfterScript::AwaitNextRequest && !over());
    if (played == Played::ResetSent) {
      loopback::close_with_reset(socket);
      return;
    }
    // A graceful end: no more bytes from us, then wait briefly for the
    // client to close so that nothing unread turns the close into a reset.
    loopback::shutdown_send(socket);
    hold(socket, 1s);
  }

  Responder respond_;
  AfterScript after_ = AfterScript::Close;
  Clock::time_point deadline_;
  std::atomic<bool> stopping_{false};
  Socket listener_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::thread> workers_;
  std::vector<RecordedRequest> requests_;
  std::vector<bool> hangups_;
};

}  // namespace talvex::testing
