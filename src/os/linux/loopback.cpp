#include "os/loopback.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace talvex::os::loopback {

namespace {

int fd_of(const Socket& socket) { return static_cast<int>(socket.handle()); }

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

std::uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool poll_readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.release();
  }
  return *this;
}

void Socket::close() {
  if (is_open()) ::close(static_cast<int>(release()));
}

Result<Listener> listen(int backlog) {
  Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (!socket.is_open()) return fail("socket: " + std::string(std::strerror(errno)));
  const int fd = fd_of(socket);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = loopback_address(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail("bind: " + std::string(std::strerror(errno)));
  }
  if (::listen(fd, backlog) != 0) return fail("listen: " + std::string(std::strerror(errno)));
  const std::uint16_t port = bound_port(fd);
  return Listener{std::move(socket), port};
}

std::optional<Socket> accept(const Socket& listener, std::chrono::milliseconds wait) {
  if (!poll_readable(fd_of(listener), wait)) return std::nullopt;
  Socket socket(::accept(fd_of(listener), nullptr, nullptr));
  if (!socket.is_open()) return std::nullopt;
  int one = 1;
  ::setsockopt(fd_of(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

bool wait_readable(const Socket& socket, std::chrono::milliseconds wait) {
  return poll_readable(fd_of(socket), wait);
}

std::ptrdiff_t receive(const Socket& socket, std::span<char> buffer) {
  ssize_t n = 0;
  do {
    n = ::recv(fd_of(socket), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<std::ptrdiff_t>(n);
}

bool send_all(const Socket& socket, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_of(socket), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void shutdown_send(const Socket& socket) { ::shutdown(fd_of(socket), SHUT_WR); }

void close_with_reset(Socket& socket) {
  // A zero linger turns the close into a reset.
  linger l{1, 0};
  ::setsockopt(fd_of(socket), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  socket.close();
}

std::uint16_t unused_port() {
  Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (!socket.is_open()) return 0;
  const sockaddr_in addr = loopback_address(0);
  if (::bind(fd_of(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 0;
  return bound_port(fd_of(socket));
}

Status limit_receive_queue(std::intptr_t handle, int bytes) {
  if (::setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
    return fail("setsockopt: " + std::string(std::strerror(errno)));
  }
  return {};
}

}  // namespace talvex::os::loopback
