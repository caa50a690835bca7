#pragma once
// The demonstration's model server: an OpenAI-style server on 127.0.0.1 at
// a port the system picks, answering GET /v1/models with its one model and
// a streamed POST /v1/chat/completions with the fixed answers of
// demo_answers, one word per event at the given pace, as a chunked event
// stream that ends with a finish chunk and "[DONE]". Anything else gets a
// 404 with an error object, as the real servers send it. One thread per
// connection; it stops when destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "os/loopback.hpp"

namespace talvex::demo {

class DemoServer {
 public:
  // `pace`: the pause before each piece (four of them before the first, as a
  // model thinks); zero streams at once.
  // `on_answered` hears, from the connection's thread, the name of each task
  // whose answer was streamed whole ("evaluate", "draft", ...).
  explicit DemoServer(std::chrono::milliseconds pace,
                      std::function<void(std::string_view task)> on_answered = {});
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string endpoint() const;
  // Requests answered so far (each path and its method once per request).
  std::size_t requests() const { return requests_.load(); }

 private:
  void accept_loop();
  void serve(os::loopback::Socket socket);
  bool pause(std::chrono::milliseconds d) const;

  std::chrono::milliseconds pace_;
  std::function<void(std::string_view)> on_answered_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> requests_{0};
  os::loopback::Socket listener_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace talvex::demo
