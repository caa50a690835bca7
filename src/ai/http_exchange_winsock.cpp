// The exchange on Windows: Debian has no libcurl built for Windows, so this
// build speaks HTTP/1.1 itself over a Winsock connection, with the libcurl
// build's behaviour: the same wakes (every head line, at once on a stop or a
// move of the watched counter, and at least every poll interval), the same
// framing (Content-Length, chunked, or until the server closes), the same
// limits and failure kinds. It speaks plain http only, which
// is what the model servers on this machine's loopback offer; an https
// address is a TLS failure.
// Compiled on its own (ALONE in src/CMakeLists.txt): winsock2.h must
// come before any windows.h.
#include "ai/http_client.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/echo.hpp"
#include "os/result.hpp"

namespace talvex::http {

namespace {

using Clock = std::chrono::steady_clock;

bool winsock_started() {
  // Started once and kept for the life of the process.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// A Winsock event object, closed with its owner.
class Event {
 public:
  Event() : handle_(::WSACreateEvent()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (handle_ != WSA_INVALID_EVENT) ::WSACloseEvent(handle_);
  }
  WSAEVENT get() const { return handle_; }

 private:
  WSAEVENT handle_;
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }
  SOCKET get() const { return socket_; }
  bool open() const { return socket_ != INVALID_SOCKET; }
  void reset(SOCKET s) {
    close();
    socket_ = s;
  }
  void close() {
    if (open()) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

struct Address {
  std::string host;
  std::string port = "80";
  std::string target = "/";
  std::string host_header;
};

// What a failure reads as; `detail` is added after a colon.
struct Failure {
  std::string kind;
};

// The address as libcurl would take it: a scheme (http when none is given),
// a host, an optional port from 1 to 65535, then the path and query.
Result<Address, Failure> parse_address(std::string_view url) {
  std::string_view rest = url;
  std::string scheme = "http";
  if (const std::size_t at = rest.find("://"); at != std::string_view::npos) {
    scheme = ascii::to_lower(rest.substr(0, at));
    rest.remove_prefix(at + 3);
  }
  if (scheme == "https") return fail(Failure{"TLS failure: https is not available in this build"});
  if (scheme != "http") {
    return fail(Failure{fmt::format("invalid address: Protocol \"{}\" not supported", scheme)});
  }
  const std::size_t path_at = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_at);
  std::string_view path = path_at == std::string_view::npos ? std::string_view() : rest.substr(path_at);
  if (const std::size_t fragment = path.find('#'); fragment != std::string_view::npos) {
    path = path.substr(0, fragment);
  }
  if (authority.find('@') != std::string_view::npos || authority.empty()) {
    return fail(Failure{"invalid address: URL rejected: Bad hostname"});
  }
  Address address;
  std::string_view host = authority;
  std::string_view port;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return fail(Failure{"invalid address: URL rejected: Bad hostname"});
    address.host = std::string(host.substr(1, close - 1));
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return fail(Failure{"invalid address: URL rejected: Bad hostname"});
      port = host.substr(close + 2);
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(host.substr(0, colon));
    port = host.substr(colon + 1);
  } else {
    address.host = std::string(host);
  }
  if (address.host.empty()) return fail(Failure{"invalid address: URL rejected: Bad hostname"});
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return fail(Failure{"invalid address: Port number was not a decimal number between 0 and 65535"});
    }
    address.port = std::to_string(value);
  }
  // A query alone asks for the root.
  address.target = path.starts_with('?') ? std::string("/").append(path)
                   : path.empty()        ? std::string("/")
                                         : std::string(path);
  address.host_header = std::string(authority);
  return address;
}

std::string request_bytes(const Request& request, const Address& address) {
  const bool post = request.method == "POST";
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nAccept: */*\r\n",
                                post ? "POST" : "GET", address.target, address.host_header);
  if (request.content_type) out += fmt::format("Content-Type: {}\r\n", *request.content_type);
  if (post) out += fmt::format("Content-Length: {}\r\n", request.body.size());
  out += "\r\n";
  if (post) out += request.body;
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

constexpr std::string_view NOT_HTTP = "invalid response: the server's answer is not HTTP/1.x";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.x NNN ...": the code, three digits of at least 100 and a blank or
// the line's end after them. Otherwise what is wrong with the line, as
// libcurl judges it: another protocol's line, or a code that is none (a
// sign, fewer or more digits, a value below 100 whatever follows the
// digits). Only the line's first STATUS_LINE_TELLS bytes are read.
Result<int, std::string_view> status_of(std::string_view line) {
  if (!line.starts_with("HTTP/1.") || line.size() < 10 || line[8] != ' ') return fail(NOT_HTTP);
  const std::string_view code = line.substr(9);
  if (!is_digit(code.front()) && code.front() != '-' && code.front() != '+') return fail(NOT_HTTP);
  if (code.size() < 3 || !std::all_of(code.begin(), code.begin() + 3, is_digit) ||
      (code.size() > 3 && is_digit(code[3]))) {
    return fail(UNSUPPORTED_STATUS_CODE);
  }
  const int value = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  if (value < 100) return fail(UNSUPPORTED_STATUS_CODE);
  if (code.size() > 3 && code[3] != ' ' && code[3] != '\r' && code[3] != '\n') return fail(NOT_HTTP);
  return value;
}

// So many bytes of a status line tell its verdict: "HTTP/1.x ", the code's
// three characters and the one after them.
constexpr std::size_t STATUS_LINE_TELLS = 13;

// A chunk's size has at most so many hex digits (libcurl's limit: those of
// a signed 64-bit number), leading zeros included.
constexpr int CHUNK_SIZE_DIGITS = 16;

enum class Framing { length, chunked, until_close, none };

// Where a chunked body stands: a chunk's size, the rest of its line, its
// data, the line break after the data, or the trailer lines after the last
// chunk.
enum class ChunkPart { size, size_line, data, after_data, trailer };

// The state of one exchange: the bytes in, the head, the body's framing.
class Exchange {
 public:
  Exchange(const Request& request, ResponseSink& sink) : request_(request), sink_(sink) {}

  bool stopped = false;
  bool head_received = false;
  bool finished = false;
  int status = 0;
  std::optional<Failure> failure;

  // Takes bytes from the network; false when the exchange ended.
  bool take(std::string_view bytes) {
    pending_.append(bytes);
    return process();
  }

  // The server closed its side: finishes or fails the exchange.
  void closed() {
    if (finished || failure || stopped) return;
    if (!head_received) {
      if (!seen_bytes_) {
        failure = Failure{"connection closed before a response arrived"};
      } else {
        failure = Failure{"invalid response: the server closed inside the response head"};
      }
      return;
    }
    if (framing_ == Framing::until_close) {
      finished = true;
      return;
    }
    failure = Failure{"connection closed before the body was complete"};
  }

 private:
  bool deliver(Step step) {
    if (step == Step::Stop) stopped = true;
    return !stopped;
  }

  bool process() {
    if (!pending_.empty()) seen_bytes_ = true;
    while (!head_received) {
      const std::size_t end = pending_.find('\n');
      const std::size_t line_size = end == std::string::npos ? pending_.size() : end + 1;
      // A status line is judged as soon as the bytes that tell its verdict
      // are in, and before its length is: the verdict is the whole line's
      // wherever the reads end.
      if (in_status_line_ && (end != std::string::npos || line_size >= STATUS_LINE_TELLS)) {
        if (const Result<int, std::string_view> code = status_of(std::string_view(pending_).substr(0, line_size));
            !code) {
          return invalid(code.error());
        }
      }
      if (line_size > HEAD_LINE_LIMIT) return head_line_too_long();
      if (end == std::string::npos) return true;
      // The head as a whole, interim heads included, is held to libcurl's
      // limit too: a server that sends lines or interim heads without end
      // fails here.
      head_bytes_ += line_size;
      if (head_bytes_ > HEAD_LIMIT) {
        failure = Failure{std::string(HEAD_TOO_LONG)};
        return false;
      }
      std::string line = pending_.substr(0, line_size);
      pending_.erase(0, line_size);
      if (!head_line(line)) return false;
    }
    return body();
  }

  bool invalid(std::string_view why) {
    failure = Failure{std::string(why)};
    return false;
  }

  bool head_line_too_long() {
    failure = Failure{std::string(HEAD_LINE_TOO_LONG)};
    return false;
  }

  bool head_line(std::string_view line) {
    if (in_status_line_) {
      const Result<int, std::string_view> code = status_of(line);
      if (!code) return invalid(code.error());
      status = *code;
      in_status_line_ = false;
    }
    if (!deliver(sink_.on_wake(Wake{.request_sent = true, .head_line = true, .status = status}))) {
      return false;
    }
    const std::string_view content = trim(line);
    if (!content.empty()) return header(content);
    // An interim answer's head is skipped; the next status line follows.
    if (status < 200) {
      in_status_line_ = true;
      content_type_.clear();
      length_.reset();
      length_digits_.reset();
      chunked_ = false;
      unknown_coding_ = false;
      return true;
    }
    head_received = true;
    if (request_.method == "HEAD" || status == 204 || status == 304) {
      framing_ = Framing::none;
    } else if (chunked_) {
      framing_ = Framing::chunked;
    } else if (length_) {
      framing_ = Framing::length;
      remaining_ = *length_;
    } else {
      framing_ = Framing::until_close;
    }
    if (!deliver(sink_.on_head(status, content_type_))) return false;
    // A body in a coding this client cannot read fails once its head is
    // told, as with libcurl.
    if (unknown_coding_ && framing_ != Framing::none) return invalid(UNKNOWN_TRANSFER_CODING);
    if (framing_ == Framing::none || (framing_ == Framing::length && remaining_ == 0)) finished = true;
    return true;
  }

  // False when the line makes the response unreadable.
  bool header(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string name = ascii::to_lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-type") {
      content_type_ = std::string(value);
    } else if (name == "content-length") {
      // Two that name different lengths leave the body's end unknown.
      if (!is_valid_content_length(value) ||
          (length_digits_ && *length_digits_ != content_length_digits(value))) {
        failure = Failure{std::string(INVALID_CONTENT_LENGTH)};
        return false;
      }
      length_digits_ = std::string(content_length_digits(value));
      // A length too large for any body is read to the close, as libcurl
      // does.
      std::uint64_t n = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (error == std::errc() && end == value.data() + value.size()) length_ = n;
    } else if (name == "transfer-encoding") {
      // A list of codings, each compared as a token: "notchunked" is none
      // of ours.
      for (std::string_view rest = value; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string coding = ascii::to_lower(trim(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (coding == "chunked") {
          chunked_ = true;
        } else if (!coding.empty() && coding != "identity") {
          unknown_coding_ = true;
        }
      }
    }
    return true;
  }

  bool chunk_out(std::string_view bytes) {
    if (bytes.empty()) return true;
    return deliver(sink_.on_chunk(bytes));
  }

  bool body() {
    switch (framing_) {
      case Framing::none:
        finished = true;
        return false;
      case Framing::until_close: {
        std::string bytes = std::move(pending_);
        pending_.clear();
        return chunk_out(bytes);
      }
      case Framing::length: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pending_.size()));
        std::string bytes = pending_.substr(0, n);
        pending_.clear();  // anything past the body is not ours
        remaining_ -= n;
        if (!chunk_out(bytes)) return false;
        if (remaining_ == 0) {
          finished = true;
          return false;
        }
        return true;
      }
      case Framing::chunked:
        return chunks();
    }
    return false;
  }

  // Chunk sizes, data, and the trailer lines after the last chunk, read as
  // libcurl reads them: byte by byte up to each line feed, and what is
  // skipped is not kept, so that no verdict depends on where the reads end.
  bool chunks() {
    while (true) {
      switch (chunk_part_) {
        case ChunkPart::size: {
          std::size_t digits = 0;
          for (; digits < pending_.size(); ++digits) {
            const char* const at = pending_.data() + digits;
            std::uint64_t digit = 0;
            if (std::from_chars(at, at + 1, digit, 16).ec != std::errc()) break;
            if (size_digits_ == CHUNK_SIZE_DIGITS) return invalid(CHUNK_SIZE_TOO_LONG);
            size_ = size_ * 16 + digit;
            ++size_digits_;
          }
          pending_.erase(0, digits);
          if (pending_.empty()) return true;
          if (size_digits_ == 0 || size_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return invalid(CHUNK_SIZE_UNREADABLE);
          }
          chunk_part_ = ChunkPart::size_line;
          continue;
        }
        case ChunkPart::size_line: {
          // An extension, or whatever else follows the size.
          const std::size_t end = pending_.find('\n');
          if (end == std::string::npos) {
            pending_.clear();
            return true;
          }
          pending_.erase(0, end + 1);
          remaining_ = size_;
          size_ = 0;
          size_digits_ = 0;
          chunk_part_ = remaining_ == 0 ? ChunkPart::trailer : ChunkPart::data;
          continue;
        }
        case ChunkPart::data: {
          if (pending_.empty()) return true;
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, pending_.size()));
          std::string bytes = pending_.substr(0, n);
          pending_.erase(0, n);
          remaining_ -= n;
          if (remaining_ == 0) chunk_part_ = ChunkPart::after_data;
          if (!chunk_out(bytes)) return false;
          continue;
        }
        case ChunkPart::after_data: {
          // The line break that closes a chunk's data.
          const std::size_t returns = std::min(pending_.find_first_not_of('\r'), pending_.size());
          pending_.erase(0, returns);
          if (pending_.empty()) return true;
          if (pending_.front() != '\n') return invalid(CHUNK_MALFORMED);
          pending_.erase(0, 1);
          chunk_part_ = ChunkPart::size;
          continue;
        }
        case ChunkPart::trailer: {
          // Trailer lines are held to libcurl's limits: of one line, and of
          // a whole head for all of them, counted in whole lines (one line's
          // limit keeps what waits for its end short).
          const std::size_t end = pending_.find('\n');
          const std::size_t line = end == std::string::npos ? pending_.size() : end + 1;
          if (line >= TRAILER_LINE_LIMIT) return invalid(TRAILER_LINE_TOO_LONG);
          if (end == std::string::npos) return true;
          if (trailer_bytes_ + line > HEAD_LIMIT) return invalid(TRAILERS_TOO_LONG);
          trailer_bytes_ += line;
          const bool blank = trim(std::string_view(pending_).substr(0, end + 1)).empty();
          pending_.erase(0, end + 1);
          if (blank) {
            finished = true;
            return false;
          }
          continue;
        }
      }
    }
  }

  const Request& request_;
  ResponseSink& sink_;
  std::string pending_;
  bool seen_bytes_ = false;
  std::size_t head_bytes_ = 0;
  bool in_status_line_ = true;
  std::string content_type_;
  std::optional<std::uint64_t> length_;
  std::optional<std::string> length_digits_;  // see `content_length_digits`
  bool chunked_ = false;
  bool unknown_coding_ = false;  // a Transfer-Encoding named another coding
  Framing framing_ = Framing::until_close;
  std::uint64_t remaining_ = 0;
  ChunkPart chunk_part_ = ChunkPart::size;
  std::uint64_t size_ = 0;  // of the chunk whose size is being read
  int size_digits_ = 0;
  std::size_t trailer_bytes_ = 0;
};

std::string socket_failure(int error, const char* doing) {
  switch (error) {
    case WSAECONNREFUSED: return "connection refused";
    case WSAETIMEDOUT: return "connection timed out";
    case WSAECONNRESET:
    case WSAECONNABORTED: return "connection reset by peer";
    default: return fmt::format("{}: error {}", doing, error);
  }
}

int pending_error(SOCKET s) {
  int error = 0;
  int length = sizeof error;
  ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error;
}

// Where the connection stands.
enum class Phase { connecting, sending, receiving };

class Run {
 public:
  Run(const Request& request, ResponseSink& sink, const Interrupt& interrupt)
      : request_(request), sink_(sink), interrupt_(interrupt), exchange_(request, sink) {}

  Outcome go() {
    Outcome outcome;
    const Clock::time_point started = Clock::now();
    started_ = started;
    Result<Address, Failure> address = parse_address(request_.url);
    if (!address) return failed(address.error());
    if (!winsock_started() || network_event_.get() == WSA_INVALID_EVENT ||
        wake_event_.get() == WSA_INVALID_EVENT) {
      outcome.error = fmt::format("could not start the request ({})", echo(request_.url));
      return outcome;
    }
    // A stop or a move of the watched counter ends the wait below at once;
    // both end before the events do.
    const WSAEVENT wake = wake_event_.get();
    std::optional<GenerationCounter::Watch> watch;
    if (interrupt_.counter) watch.emplace(*interrupt_.counter, [wake] { ::WSASetEvent(wake); });
    std::stop_callback on_stop(interrupt_.stop, [wake] { ::WSASetEvent(wake); });
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found) != 0 || found == nullptr) {
      return failed(Failure{fmt::format("could not resolve host: Could not resolve host: {}", address->host)});
    }
    candidates_ = found;
    next_ = found;
    sending_ = request_bytes(request_, *address);
    std::optional<Outcome> result;
    if (!connect_next()) result = failed(Failure{socket_failure(last_connect_error_, "connect")});
    // As libcurl's first pass does, the request goes out before the first
    // wake when the connection allows it at once (a loopback server does).
    const Clock::time_point first_wake = started + POLL_INTERVAL;
    while (!result && phase_ != Phase::receiving && Clock::now() < first_wake) {
      result = step();
      if (result || phase_ == Phase::receiving) break;
      wait_for(std::chrono::ceil<std::chrono::milliseconds>(first_wake - Clock::now()));
    }
    while (!result) {
      result = step();
      if (result) break;
      if (request_.timeout && Clock::now() - started >= *request_.timeout) {
        result = failed(Failure{fmt::format("timed out after {} ms", request_.timeout->count())});
        break;
      }
      if (interrupt_.stop.stop_requested()) {
        result = ended(Ending::StopRequested);
        break;
      }
      const Clock::time_point now = Clock::now();
      if (interrupt_.deadline && now >= *interrupt_.deadline) {
        result = ended(Ending::DeadlinePassed);
        break;
      }
      const Wake wake{.request_sent = phase_ == Phase::receiving, .head_line = false,
                      .status = exchange_.status};
      if (sink_.on_wake(wake) == Step::Stop) {
        result = ended(Ending::Stopped);
        break;
      }
      wait(started);
    }
    ::freeaddrinfo(candidates_);
    candidates_ = nullptr;
    return *result;
  }

  ~Run() {
    if (candidates_ != nullptr) ::freeaddrinfo(candidates_);
  }

 private:
  Outcome ended(Ending ending) {
    Outcome outcome;
    outcome.ending = ending;
    outcome.head_received = exchange_.head_received;
    return outcome;
  }

  Outcome failed(const Failure& failure) {
    Outcome outcome = ended(Ending::Failed);
    outcome.error = exchange_.head_received ? failure.kind : fmt::format("{} ({})", failure.kind, echo(request_.url));
    return outcome;
  }

  // Starts connecting to the next address; false when none is left.
  bool connect_next() {
    while (next_ != nullptr) {
      const addrinfo* candidate = next_;
      next_ = next_->ai_next;
      connection_.reset(::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol));
      if (!connection_.open()) {
        last_connect_error_ = ::WSAGetLastError();
        continue;
      }
      // The socket's events end the waits; this also makes it non-blocking.
      if (::WSAEventSelect(connection_.get(), network_event_.get(),
                           FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        last_connect_error_ = ::WSAGetLastError();
        continue;
      }
      BOOL one = TRUE;
      ::setsockopt(connection_.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      if (::connect(connection_.get(), candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) == 0) {
        phase_ = Phase::sending;
        return true;
      }
      const int error = ::WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        phase_ = Phase::connecting;
        return true;
      }
      last_connect_error_ = error;
    }
    connection_.close();
    return false;
  }

  // Does what the connection allows now, without blocking; an outcome once
  // the exchange ended.
  std::optional<Outcome> step() {
    if (phase_ == Phase::connecting) {
      WSAPOLLFD p{connection_.get(), POLLWRNORM, 0};
      if (::WSAPoll(&p, 1, 0) <= 0) return std::nullopt;
      const int error = pending_error(connection_.get());
      if (error != 0 || (p.revents & (POLLERR | POLLHUP)) != 0) {
        last_connect_error_ = error != 0 ? error : WSAECONNREFUSED;
        if (!connect_next()) return failed(Failure{socket_failure(last_connect_error_, "connect")});
        return std::nullopt;
      }
      phase_ = Phase::sending;
    }
    if (phase_ == Phase::sending) {
      while (sent_ < sending_.size()) {
        const int n = ::send(connection_.get(), sending_.data() + sent_,
                             static_cast<int>(std::min<std::size_t>(sending_.size() - sent_, 1 << 20)), 0);
        if (n < 0) {
          const int error = ::WSAGetLastError();
          if (error == WSAEWOULDBLOCK) return std::nullopt;
          return failed(Failure{socket_failure(error, "connection error: send")});
        }
        sent_ += static_cast<std::size_t>(n);
      }
      phase_ = Phase::receiving;
    }
    char buffer[16384];
    while (true) {
      const int n = ::recv(connection_.get(), buffer, sizeof buffer, 0);
      if (n == 0) {
        // A reset can read as the end of the stream; the socket still
        // holds its error.
        if (const int error = pending_error(connection_.get()); error != 0) {
          return failed(Failure{socket_failure(error, "connection error: recv")});
        }
        exchange_.closed();
        return settled();
      }
      if (n < 0) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return std::nullopt;
        return failed(Failure{socket_failure(error, "connection error: recv")});
      }
      if (!exchange_.take(std::string_view(buffer, static_cast<std::size_t>(n)))) return settled();
      // While the server keeps sending, this loop does not end by itself:
      // the stop, the deadline and the request's own limit are looked at
      // after every read.
      if (interrupt_.stop.stop_requested()) return ended(Ending::StopRequested);
      const Clock::time_point now = Clock::now();
      if (interrupt_.deadline && now >= *interrupt_.deadline) return ended(Ending::DeadlinePassed);
      if (request_.timeout && now - started_ >= *request_.timeout) {
        return failed(Failure{fmt::format("timed out after {} ms", request_.timeout->count())});
      }
    }
  }

  Outcome settled() {
    if (exchange_.stopped) return ended(Ending::Stopped);
    if (exchange_.failure) return failed(*exchange_.failure);
    return ended(Ending::Finished);
  }

  void wait(Clock::time_point started) {
    auto wait = interrupt_.poll;
    const Clock::time_point now = Clock::now();
    if (interrupt_.deadline) {
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*interrupt_.deadline - now),
                        std::chrono::milliseconds(0), wait);
    }
    if (request_.timeout) {
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(started + *request_.timeout - now),
                        std::chrono::milliseconds(0), wait);
    }
    wait_for(wait);
  }

  // Until the socket has news, a wake comes, or the time is up. The wake
  // event is reset after the wait and before the checks that follow it, so
  // a wake that comes during those checks ends the next wait at once.
  void wait_for(std::chrono::milliseconds wait) {
    const WSAEVENT events[2] = {network_event_.get(), wake_event_.get()};
    ::WSAWaitForMultipleEvents(
        2, events, FALSE, static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)),
        FALSE);
    ::WSAResetEvent(wake_event_.get());
    // Reading the socket's events resets its event; step() then does all
    // the socket allows.
    if (connection_.open()) {
      WSANETWORKEVENTS happened{};
      ::WSAEnumNetworkEvents(connection_.get(), network_event_.get(), &happened);
    }
  }

  const Request& request_;
  ResponseSink& sink_;
  const Interrupt& interrupt_;
  Exchange exchange_;
  // Declared before the connection, so that they outlive it.
  Event network_event_;
  Event wake_event_;
  Connection connection_;
  addrinfo* candidates_ = nullptr;
  const addrinfo* next_ = nullptr;
  int last_connect_error_ = WSAECONNREFUSED;
  Phase phase_ = Phase::connecting;
  Clock::time_point started_{};
  std::string sending_;
  std::size_t sent_ = 0;
};

}  // namespace

Outcome exchange(const Request& request, ResponseSink& sink, const Interrupt& interrupt) {
  // A throw of the sink unwinds through Run, which closes the connection.
  Run run(request, sink, interrupt);
  return run.go();
}

}  // namespace talvex::http
