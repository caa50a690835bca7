// Loopback sockets on Winsock. Winsock is started once, on first use, and
// left running for the life of the process.
// Compiled on its own (ALONE in src/CMakeLists.txt): winsock2.h must
// come before any windows.h.
#include "os/loopback.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "os/windows/os_error.hpp"

namespace talvex::os::loopback {

namespace {

SOCKET socket_of(const Socket& socket) { return static_cast<SOCKET>(socket.handle()); }

std::intptr_t handle_of(SOCKET socket) {
  return socket == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(socket);
}

bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::string step_failed(const char* step) {
  return std::string(step) + ": " + windows_sys::os_reason(static_cast<std::uint32_t>(::WSAGetLastError()));
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

std::uint16_t bound_port(SOCKET socket) {
  sockaddr_in addr{};
  int length = sizeof addr;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool poll_readable(SOCKET socket, std::chrono::milliseconds wait) {
  WSAPOLLFD p{socket, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, static_cast<INT>(wait.count())) > 0;
}

Socket new_socket() {
  if (!winsock_started()) return Socket();
  return Socket(handle_of(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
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
  if (is_open()) ::closesocket(static_cast<SOCKET>(release()));
}

Result<Listener> listen(int backlog) {
  Socket socket = new_socket();
  if (!socket.is_open()) return fail(step_failed("socket"));
  const SOCKET s = socket_of(socket);
  // Exclusive, so that no other socket can take over the port meanwhile.
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  const sockaddr_in addr = loopback_address(0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(step_failed("bind"));
  }
  if (::listen(s, backlog) != 0) return fail(step_failed("listen"));
  const std::uint16_t port = bound_port(s);
  return Listener{std::move(socket), port};
}

std::optional<Socket> accept(const Socket& listener, std::chrono::milliseconds wait) {
  if (!poll_readable(socket_of(listener), wait)) return std::nullopt;
  Socket socket(handle_of(::accept(socket_of(listener), nullptr, nullptr)));
  if (!socket.is_open()) return std::nullopt;
  BOOL one = TRUE;
  ::setsockopt(socket_of(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
  return socket;
}

bool wait_readable(const Socket& socket, std::chrono::milliseconds wait) {
  return poll_readable(socket_of(socket), wait);
}

std::ptrdiff_t receive(const Socket& socket, std::span<char> buffer) {
  const int n = ::recv(socket_of(socket), buffer.data(), static_cast<int>(buffer.size()), 0);
  return n < 0 ? -1 : static_cast<std::ptrdiff_t>(n);
}

bool send_all(const Socket& socket, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = ::send(socket_of(socket), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void shutdown_send(const Socket& socket) { ::shutdown(socket_of(socket), SD_SEND); }

void close_with_reset(Socket& socket) {
  // A zero linger turns the close into a reset.
  linger l{1, 0};
  ::setsockopt(socket_of(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  socket.close();
}

std::uint16_t unused_port() {
  Socket socket = new_socket();
  if (!socket.is_open()) return 0;
  const sockaddr_in addr = loopback_address(0);
  if (::bind(socket_of(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 0;
  return bound_port(socket_of(socket));
}

Status limit_receive_queue(std::intptr_t handle, int bytes) {
  if (::setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                   sizeof bytes) != 0) {
    return fail(step_failed("setsockopt"));
  }
  return {};
}

}  // namespace talvex::os::loopback
