#include "demo/demo_server.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "demo/demo_answers.hpp"

namespace talvex::demo {
namespace {

namespace loopback = os::loopback;
using namespace std::chrono_literals;

struct Request {
  std::string method;
  std::string target;
  std::string body;
};

// The value of a header line's name, compared without case; none when the
// line is another header.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i]))) {
      return std::nullopt;
    }
  }
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value;
}

// The request line, and the body its Content-Length announces; none when
// the client went or sent something else.
std::optional<Request> read_request(const loopback::Socket& socket, const std::atomic<bool>& stopping) {
  constexpr std::size_t MAX_REQUEST = 8u << 20;
  std::string data;
  auto read_more = [&] {
    while (!stopping) {
      if (!loopback::wait_readable(socket, 50ms)) continue;
      char buffer[8192];
      const std::ptrdiff_t n = loopback::receive(socket, buffer);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return data.size() <= MAX_REQUEST;
    }
    return false;
  };
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return std::nullopt;
  }
  const std::string_view head(data.data(), head_end);
  const std::string_view first = head.substr(0, head.find("\r\n"));
  const std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return std::nullopt;
  Request request{std::string(first.substr(0, s1)), std::string(first.substr(s1 + 1, s2 - s1 - 1)), {}};
  std::size_t length = 0;
  for (std::size_t at = first.size(); at < head.size();) {
    const std::size_t start = at + 2;
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    if (std::optional<std::string_view> value = header_value(head.substr(start, end - start), "content-length")) {
      length = std::strtoull(std::string(*value).c_str(), nullptr, 10);
    }
    at = end;
  }
  if (length > MAX_REQUEST) return std::nullopt;
  while (data.size() < head_end + 4 + length) {
    if (!read_more()) return std::nullopt;
  }
  request.body = data.substr(head_end + 4, length);
  return request;
}

std::string response(int status, std::string_view reason, std::string_view body) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                     "Connection: close\r\n\r\n{}",
                     status, reason, body.size(), body);
}

std::string chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

}  // namespace

DemoServer::DemoServer(std::chrono::milliseconds pace, std::function<void(std::string_view)> on_answered)
    : pace_(pace), on_answered_(std::move(on_answered)) {
  Result<loopback::Listener> listener = loopback::listen(16);
  if (!listener) throw std::runtime_error("demo server: " + listener.error());
  listener_ = std::move(listener->socket);
  port_ = listener->port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

DemoServer::~DemoServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
}

std::string DemoServer::endpoint() const { return fmt::format("http://127.0.0.1:{}", port_); }

void DemoServer::accept_loop() {
  while (!stopping_) {
    std::optional<loopback::Socket> socket = loopback::accept(listener_, 50ms);
    if (!socket) continue;
    std::lock_guard lock(mutex_);
    // Ended connections' threads are joined as new ones come, so that a long
    // demonstration does not gather them.
    std::erase_if(workers_, [](Worker& w) {
      if (!*w.done) return false;
      w.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, done, s = std::move(*socket)]() mutable {
                          serve(std::move(s));
                          *done = true;
                        }),
                        done});
  }
}

bool DemoServer::pause(std::chrono::milliseconds d) const {
  const auto until = std::chrono::steady_clock::now() + d;
  while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  return !stopping_;
}

void DemoServer::serve(loopback::Socket socket) {
  std::optional<Request> request = read_request(socket, stopping_);
  if (!request) return;
  ++requests_;
  const std::string path = request->target.substr(0, request->target.find('?'));
  if (request->method == "GET" && path == "/v1/models") {
    (void)loopback::send_all(socket, response(200, "OK", models_body()));
  } else if (request->method == "POST" && path == "/v1/chat/completions") {
    const Answer answer = answer_for_request(request->body);
    const std::vector<std::string> pieces = pieces_of(answer.text);
    bool going = loopback::send_all(socket,
                                    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    going = going && pause(pace_ * 4);
    for (std::size_t i = 0; going && i < pieces.size(); ++i) {
      going = (i == 0 || pause(pace_)) && loopback::send_all(socket, chunk(piece_event(pieces[i], i == 0)));
    }
    if (going && loopback::send_all(socket, chunk(finish_event() + std::string(DONE_EVENT)) + "0\r\n\r\n") &&
        on_answered_) {
      on_answered_(task_name(answer.task));
    }
  } else {
    const nlohmann::json error = {
        {"error", {{"message", fmt::format("not found: {} {}", request->method, path)}, {"type", "not_found_error"}}}};
    (void)loopback::send_all(socket, response(404, "Not Found", error.dump() + "\n"));
  }
  loopback::shutdown_send(socket);
  // Until the client closes, so that nothing unread turns the close into a reset.
  char buffer[512];
  while (!stopping_ && loopback::wait_readable(socket, 1s) && loopback::receive(socket, buffer) > 0) {
  }
}

}  // namespace talvex::demo
