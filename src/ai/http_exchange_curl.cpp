// The exchange on libcurl (every build but Windows).
#include "ai/http_client.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/echo.hpp"
#include "os/loopback.hpp"

namespace talvex::http {

namespace {

using Clock = std::chrono::steady_clock;

// The process-wide client: libcurl's global state plus one share handle
// holding the DNS cache. Connections are not shared: libcurl's shared
// connection cache is not safe across threads, and calls run on several, so
// each call's connection ends with the call. Created once, on first use, and
// never torn down, so that a call still running at exit never meets a
// destroyed client.
class SharedClient {
 public:
  SharedClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedClient::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedClient::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  CURLSH* share() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedClient*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedClient*>(self)->mutexes_[index(data)].unlock();
  }
  static std::size_t index(curl_lock_data data) {
    return std::min<std::size_t>(static_cast<std::size_t>(data), CURL_LOCK_DATA_LAST);
  }

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST + 1];
};

SharedClient& shared_client() {
  // HTTP_CLIENT: a function-local static is initialised exactly once, even
  // when the first two calls race.
  static SharedClient* const HTTP_CLIENT = new SharedClient();
  return *HTTP_CLIENT;
}

struct Transfer {
  ResponseSink* sink = nullptr;
  const Interrupt* interrupt = nullptr;
  CURL* easy = nullptr;
  bool head_received = false;
  bool stopped = false;  // the sink answered Stop
  // The stop or the deadline, seen inside a callback.
  std::optional<Ending> interrupted;
  // Trailer lines after a chunked body: their bytes, and whether they went
  // past the head's limit.
  std::size_t trailer_bytes = 0;
  bool trailers_over_limit = false;
  // A head named a Content-Length that is no number (libcurl takes the
  // digits in front of other characters as the length), or two different
  // ones (libcurl takes the last).
  bool invalid_length = false;
  // The length the head being received named so far (see
  // `content_length_digits`).
  std::optional<std::string> content_length;
  std::exception_ptr thrown;
};

bool is_head_end(std::string_view line) { return line == "\r\n" || line == "\n"; }

// The status of the response being received (of a 1xx head too); 0 until
// its status line has arrived.
int current_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

bool request_sent(CURL* easy) {
  long size = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &size);
  return size > 0;
}

// Hands one event to the sink; true when the exchange goes on. A throw is
// kept to be rethrown outside libcurl's C frames.
template <class Call>
bool deliver(Transfer& t, Call&& call) {
  try {
    if (call() == Step::Stop) {
      t.stopped = true;
      return false;
    }
  } catch (...) {
    t.thrown = std::current_exception();
    return false;
  }
  return true;
}

// The stop and the deadline, looked at as each piece of the response
// arrives too: libcurl may read a great deal in one pass of the loop while
// the server keeps sending, and a stop must not wait for the pass to end.
bool interrupted(Transfer& t) {
  if (t.interrupt->stop.stop_requested()) {
    t.interrupted = Ending::StopRequested;
  } else if (t.interrupt->deadline && Clock::now() >= *t.interrupt->deadline) {
    t.interrupted = Ending::DeadlinePassed;
  }
  return t.interrupted.has_value();
}

// libcurl stops the transfer when a callback answers fewer bytes than it
// got, so a Stop, an interrupt or a throw answers 0.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (interrupted(t)) return 0;
  // Trailer lines after the body are no head, but libcurl keeps each one:
  // together they are held to the limit of a head.
  if (t.head_received) {
    t.trailer_bytes += length;
    if (t.trailer_bytes <= HEAD_LIMIT) return length;
    t.trailers_over_limit = true;
    return 0;
  }
  // Every head line wakes the sink: a server that trickles head lines must
  // not keep a call from ending.
  if (!deliver(t, [&] {
        return t.sink->on_wake(Wake{.request_sent = true, .head_line = true,
                                    .status = current_status(t.easy)});
      })) {
    return 0;
  }
  const std::string_view line(data, length);
  if (constexpr std::string_view name = "content-length:";
      line.size() >= name.size() && ascii::iequals(line.substr(0, name.size()), name)) {
    const std::string_view value = line.substr(name.size());
    if (!is_valid_content_length(value) ||
        (t.content_length && *t.content_length != content_length_digits(value))) {
      t.invalid_length = true;
      return 0;
    }
    t.content_length = std::string(content_length_digits(value));
  }
  // Only the blank line that ends the final head matters; the head of an
  // interim 1xx answer is skipped, its length with it.
  if (!is_head_end(line)) return length;
  const int status = current_status(t.easy);
  if (status < 200) {
    t.content_length.reset();
    return length;
  }
  const char* content_type = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &content_type);
  t.head_received = true;
  return deliver(t, [&] { return t.sink->on_head(status, content_type ? content_type : ""); })
             ? length
             : 0;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (interrupted(t)) return 0;
  return deliver(t, [&] { return t.sink->on_chunk(std::string_view(data, length)); }) ? length : 0;
}

bool is_errno(long os_errno, [[maybe_unused]] int posix_code, [[maybe_unused]] long winsock_code) {
#ifdef _WIN32
  return os_errno == winsock_code;
#else
  return os_errno == posix_code;
#endif
}

// The kind of failure in plain words, so that the interface can match
// "connection refused" or "timed out" whatever libcurl's own phrasing.
std::string failure_kind(CURLcode code, long os_errno, const char* detail, bool request_sent,
                         const std::optional<std::chrono::milliseconds>& timeout) {
  const std::string more = (detail && *detail) ? fmt::format(": {}", detail) : std::string();
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      if (is_errno(os_errno, ECONNREFUSED, 10061)) return "connection refused";
      if (is_errno(os_errno, ETIMEDOUT, 10060)) return "connection timed out";
      return "could not connect" + more;
    case CURLE_OPERATION_TIMEDOUT:
      if (timeout) return fmt::format("timed out after {} ms", timeout->count());
      return "timed out";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "could not resolve host" + more;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (is_errno(os_errno, ECONNRESET, 10054)) return "connection reset by peer";
      // What libcurl says, and nothing more, of a trailer line over its
      // limit (it keeps each whole until its line break).
      if (detail && std::string_view(detail).starts_with("Out of memory in chunked-encoding")) {
        return std::string(TRAILER_LINE_TOO_LONG);
      }
      // The chunked body's other framing errors (CHUNK_SIZE_TOO_LONG and
      // the like) are the response's, not the connection's.
      if (detail && std::string_view(detail).ends_with(" in chunked-encoding")) {
        return fmt::format("invalid response: {}", detail);
      }
      // Its head limit, which it words with the byte counts.
      if (detail && std::string_view(detail).starts_with("Too large response headers")) {
        return std::string(HEAD_TOO_LONG);
      }
      return "connection error" + more;
    case CURLE_BAD_CONTENT_ENCODING:
      // A Transfer-Encoding it does not know, in words that name itself.
      if (detail && std::string_view(detail).starts_with("Unrecognized content encoding type")) {
        return std::string(UNKNOWN_TRANSFER_CODING);
      }
      return (detail && *detail) ? std::string(detail) : std::string(curl_easy_strerror(code));
    case CURLE_GOT_NOTHING:
      return "connection closed before a response arrived";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the body was complete";
    case CURLE_WEIRD_SERVER_REPLY:
      // A negative length, which libcurl refuses as "value".
      if (detail && std::string_view(detail).starts_with("Invalid Content-Length")) {
        return std::string(INVALID_CONTENT_LENGTH);
      }
      [[fallthrough]];
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "invalid response" + more;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also what a reply that is not HTTP at all gives (another kind of
      // server on the port), once the request went out.
      if (request_sent) return "invalid response" + more;
      return "invalid address" + more;
    case CURLE_URL_MALFORMAT:
      return "invalid address" + more;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "TLS failure" + more;
    case CURLE_OUT_OF_MEMORY:
      // What libcurl answers, without a word more, to a head line over its
      // limit; nothing else of a response makes it run out.
      if (request_sent) return std::string(HEAD_LINE_TOO_LONG);
      return "out of memory";
    default:
      return (detail && *detail) ? std::string(detail) : std::string(curl_easy_strerror(code));
  }
}

// A bounded receive queue: with the system's autotuning a server that sends
// faster than the call reads can pile up tens of megabytes in the kernel,
// and closing the connection then takes milliseconds to free them, which a
// stop waits for. A model's answer never needs more.
constexpr int RECEIVE_QUEUE_BYTES = 256 * 1024;

int bound_receive_queue(void*, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const int size = RECEIVE_QUEUE_BYTES;
    (void)os::loopback::limit_receive_queue(static_cast<std::intptr_t>(socket), size);
  }
  return CURL_SOCKOPT_OK;
}

// Options every request carries: the address exactly as given and nothing
// the environment could redirect.
void set_common_options(CURL* easy, CURLSH* share, const Request& request, Transfer& transfer,
                        char* errors) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &bound_receive_queue);
  if (request.timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
}

struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  bool added = false;

  // Removing a transfer that has not finished closes its connection.
  ~Handles() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }
};

// The exchange itself; an exception of the sink comes back in `thrown`, to
// be rethrown once the handles (and so the connection) are released.
Outcome run_exchange(const Request& request, ResponseSink& sink, const Interrupt& interrupt,
                     std::exception_ptr& thrown) {
  Transfer transfer;
  transfer.sink = &sink;
  transfer.interrupt = &interrupt;
  char errors[CURL_ERROR_SIZE] = {0};

  Outcome outcome;
  // libcurl's global state first: curl_easy_init would otherwise set it up
  // implicitly, which older versions do not guard against two first calls.
  CURLSH* const share = shared_client().share();
  Handles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) {
    outcome.error = fmt::format("could not start the request ({})", echo(request.url));
    return outcome;
  }
  transfer.easy = h.easy;
  set_common_options(h.easy, share, request, transfer, errors);
  if (request.content_type) {
    h.headers = curl_slist_append(h.headers, ("Content-Type: " + *request.content_type).c_str());
  }
  // No "Expect: 100-continue" round trip before a larger body.
  h.headers = curl_slist_append(h.headers, "Expect:");
  curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, h.headers);
  curl_multi_add_handle(h.multi, h.easy);
  h.added = true;

  // A stop or a move of the watched counter wakes the poll below at once;
  // both end before the handles do.
  CURLM* const multi = h.multi;
  std::optional<GenerationCounter::Watch> watch;
  if (interrupt.counter) watch.emplace(*interrupt.counter, [multi] { curl_multi_wakeup(multi); });
  std::stop_callback on_stop(interrupt.stop, [multi] { curl_multi_wakeup(multi); });

  std::optional<CURLcode> result;
  std::optional<Ending> ended;
  while (true) {
    int running = 0;
    CURLMcode multi_code = curl_multi_perform(h.multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(h.multi, &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (result) break;
    if (multi_code != CURLM_OK) {
      outcome.error = curl_multi_strerror(multi_code);
      ended = Ending::Failed;
      break;
    }
    if (interrupt.stop.stop_requested()) {
      ended = Ending::StopRequested;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (interrupt.deadline && now >= *interrupt.deadline) {
      ended = Ending::DeadlinePassed;
      break;
    }
    // Every wake, silent or not, so that a call ends within one wake.
    const Wake wake{.request_sent = request_sent(h.easy), .head_line = false,
                    .status = current_status(h.easy)};
    if (!deliver(transfer, [&] { return sink.on_wake(wake); })) break;
    auto wait = interrupt.poll;
    if (interrupt.deadline) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*interrupt.deadline - Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  outcome.head_received = transfer.head_received;
  if (transfer.thrown) {
    thrown = transfer.thrown;
    return outcome;
  }
  if (ended) {
    outcome.ending = *ended;
    return outcome;
  }
  if (transfer.interrupted) {
    outcome.ending = *transfer.interrupted;
    return outcome;
  }
  if (transfer.trailers_over_limit) {
    outcome.error = std::string(TRAILERS_TOO_LONG);
    return outcome;
  }
  if (transfer.invalid_length) {
    outcome.error = fmt::format("{} ({})", INVALID_CONTENT_LENGTH, echo(request.url));
    return outcome;
  }
  if (transfer.stopped) {
    outcome.ending = Ending::Stopped;
    return outcome;
  }
  if (*result == CURLE_OK) {
    outcome.ending = Ending::Finished;
    return outcome;
  }
  long os_errno = 0;
  curl_easy_getinfo(h.easy, CURLINFO_OS_ERRNO, &os_errno);
  long request_size = 0;
  curl_easy_getinfo(h.easy, CURLINFO_REQUEST_SIZE, &request_size);
  std::string kind = failure_kind(*result, os_errno, errors, request_size > 0, request.timeout);
  outcome.ending = Ending::Failed;
  outcome.error =
      transfer.head_received ? std::move(kind) : fmt::format("{} ({})", kind, echo(request.url));
  return outcome;
}

}  // namespace

Outcome exchange(const Request& request, ResponseSink& sink, const Interrupt& interrupt) {
  std::exception_ptr thrown;
  Outcome outcome = run_exchange(request, sink, interrupt, thrown);
  if (thrown) std::rethrow_exception(thrown);
  return outcome;
}

}  // namespace talvex::http
