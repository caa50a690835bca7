#include "ai/http_client.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "base/ascii.hpp"
#include "base/unicode.hpp"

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
  CURL* easy = nullptr;
  bool head_received = false;
  bool stopped = false;  // the sink answered Stop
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

// libcurl stops the transfer when a callback answers fewer bytes than it
// got, so a Stop or a throw answers 0.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Trailer lines after the body are no head; the loop's wakes cover them.
  if (t.head_received) return length;
  // Every head line wakes the sink: a server that trickles head lines must
  // not keep a call from ending.
  if (!deliver(t, [&] {
        return t.sink->on_wake(Wake{.request_sent = true, .head_line = true,
                                    .status = current_status(t.easy)});
      })) {
    return 0;
  }
  // Only the blank line that ends the final head matters; the head of an
  // interim 1xx answer is skipped.
  if (!is_head_end(std::string_view(data, length))) return length;
  const int status = current_status(t.easy);
  if (status < 200) return length;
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
      return "connection error" + more;
    case CURLE_GOT_NOTHING:
      return "connection closed before a response arrived";
    case CURLE_PARTIAL_FILE:
      return "connection closed before the body was complete";
    case CURLE_WEIRD_SERVER_REPLY:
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
      return "out of memory";
    default:
      return (detail && *detail) ? std::string(detail) : std::string(curl_easy_strerror(code));
  }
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
  char errors[CURL_ERROR_SIZE] = {0};

  Outcome outcome;
  // libcurl's global state first: curl_easy_init would otherwise set it up
  // implicitly, which older versions do not guard against two first calls.
  CURLSH* const share = shared_client().share();
  Handles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) {
    outcome.error = fmt::format("could not start the request ({})", request.url);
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
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(POLL_INTERVAL);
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
      transfer.head_received ? std::move(kind) : fmt::format("{} ({})", kind, request.url);
  return outcome;
}

}  // namespace

Outcome exchange(const Request& request, ResponseSink& sink, const Interrupt& interrupt) {
  std::exception_ptr thrown;
  Outcome outcome = run_exchange(request, sink, interrupt, thrown);
  if (thrown) std::rethrow_exception(thrown);
  return outcome;
}

// --- Status texts -------------------------------------------------------------

std::string_view reason_phrase(int status) {
  // The HTTP status code registry, in the wording of RFC 9110.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(int status) {
  std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

// --- Error bodies -------------------------------------------------------------

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    content_type.remove_prefix(at + 1);
    at = content_type.find(';');
    std::string_view param = trim_ascii(content_type.substr(0, at));
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii::to_lower(trim_ascii(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim_ascii(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return ascii::to_lower(value);
  }
  return {};
}

// The converter name for a charset label. Web content labels Latin-1 and
// ASCII as windows-1252, and bare UTF-16 as little-endian.
std::string converter_name(const std::string& label) {
  if (label == "iso-8859-1" || label == "latin1" || label == "l1" || label == "iso8859-1" ||
      label == "us-ascii" || label == "ascii") {
    return "windows-1252";
  }
  if (label == "utf-16") return "UTF-16LE";
  return label;
}

bool is_utf8_label(const std::string& label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Every undecodable byte sequence becomes U+FFFD; ICU's own substitute is
// U+001A for some converters (Shift_JIS among them).
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  static const UChar replacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// Decodes with an ICU converter; nullopt when ICU does not know the name.
std::optional<std::string> decode_with(const char* name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  ucnv_setToUCallBack(converter, &substitute_replacement, nullptr, nullptr, nullptr, &status);
  const auto length = static_cast<int32_t>(bytes.size());
  status = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(converter, nullptr, 0, bytes.data(), length, &status);
  std::u16string units(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  ucnv_resetToUnicode(converter);
  ucnv_toUChars(converter, reinterpret_cast<UChar*>(units.data()), needed, bytes.data(), length,
                &status);
  ucnv_close(converter);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return unicode::from_utf16(units);
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return unicode::make_valid_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    return decode_with("UTF-16LE", bytes.substr(2)).value_or(std::string());
  }
  if (bytes.starts_with("\xFE\xFF")) {
    return decode_with("UTF-16BE", bytes.substr(2)).value_or(std::string());
  }
  const std::string label = charset_of(content_type);
  if (!is_utf8_label(label)) {
    if (auto text = decode_with(converter_name(label).c_str(), bytes)) return *std::move(text);
  }
  return unicode::make_valid_utf8(bytes);
}

}  // namespace talvex::http
