#pragma once
// TCP sockets on the loopback interface (127.0.0.1), as far as the scripted
// stand-in server of the tests and benchmarks needs them: listen on a port
// the system picks, accept, wait, read, write, end gracefully or with a
// reset; and the receive queue's bound the model client puts on its own
// connections. POSIX sockets here; the Windows build provides the same on
// Winsock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/result.hpp"

namespace talvex::os::loopback {

// One socket; closed when destroyed. Move-only.
class Socket {
 public:
  Socket() = default;
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool is_open() const { return handle_ != INVALID; }
  std::intptr_t handle() const { return handle_; }
  void close();

 private:
  static constexpr std::intptr_t INVALID = -1;
  std::intptr_t release() {
    const std::intptr_t handle = handle_;
    handle_ = INVALID;
    return handle;
  }

  std::intptr_t handle_ = INVALID;
};

struct Listener {
  Socket socket;
  std::uint16_t port = 0;
};

// A listening socket on 127.0.0.1 at a free port; the error names the step
// that failed.
Result<Listener> listen(int backlog);

// A connection that arrives within `wait`, with Nagle's delay off so that
// every write goes out at once; none when nothing came.
std::optional<Socket> accept(const Socket& listener, std::chrono::milliseconds wait);

// True when bytes, or the peer's end of the stream, can be read within `wait`.
bool wait_readable(const Socket& socket, std::chrono::milliseconds wait);

// Reads what is there, up to the buffer's size: the count, 0 once the peer
// has ended its stream, or -1 on failure (a reset among them).
std::ptrdiff_t receive(const Socket& socket, std::span<char> buffer);

// Writes every byte; false when the peer is gone. Never raises a signal.
bool send_all(const Socket& socket, std::string_view bytes);

// No more bytes from this side: the peer reads the end of the stream.
void shutdown_send(const Socket& socket);

// Closes with a TCP reset instead of an orderly end.
void close_with_reset(Socket& socket);

// A port on 127.0.0.1 that nothing listens on (bound, then released).
std::uint16_t unused_port();

// Bounds the receive queue (SO_RCVBUF) of a socket another library made,
// given by its handle, to `bytes`; the system's wording when it refuses.
Status limit_receive_queue(std::intptr_t handle, int bytes);

}  // namespace talvex::os::loopback
