#pragma once
// The one HTTP client of the program, on libcurl (on Windows our own
// HTTP/1.1 client on Winsock): a single exchange whose
// response head and body chunks are handed to a sink as they arrive, with a
// loop that wakes at once when the exchange is told to end (a stop, a move of
// the generation counter it watches) and at least every 50 ms besides, so
// that a silent server never keeps a call from noticing it should end. Requests go only to the address given:
// redirects are not followed, proxy settings of the environment are ignored,
// only http and https are spoken, and no header is added beyond the content
// type the caller names. Also the texts a response gives the user: status
// phrases and the decoded body.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/generation.hpp"

namespace talvex::http {

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::optional<std::string> content_type;  // sent only when given
  std::string body;                         // sent for POST
  // The client's own limit over the whole exchange, from connecting until
  // the body has been read; none when absent.
  std::optional<std::chrono::milliseconds> timeout;
};

enum class Step { Continue, Stop };

// Where an exchange stands when its sink is woken.
struct Wake {
  bool request_sent = false;  // the whole request has gone out
  bool head_line = false;     // woken for one line of a response head
  int status = 0;             // of the response being received; 0 until known
};

// Receives one exchange. Its calls all happen on the thread running
// `exchange`; Stop ends the exchange at once and closes its connection.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // The head of the final response (1xx heads are skipped).
  virtual Step on_head(int status, std::string_view content_type) = 0;
  // One network chunk of the body, as the client received it.
  virtual Step on_chunk(std::string_view bytes) = 0;
  // Every wake of the loop (after network activity, and at least every
  // POLL_INTERVAL while the server is silent, before the head too) and every
  // line of a response head as it arrives: whatever the server sends or
  // withholds, the sink can end the exchange within one wake.
  virtual Step on_wake(const Wake&) { return Step::Continue; }
};

inline constexpr std::chrono::milliseconds POLL_INTERVAL{50};

// The longest line of a response head, line break included: libcurl's own
// limit (it refuses a line a few bytes short of it already). A longer one
// fails the exchange with HEAD_LINE_TOO_LONG.
inline constexpr std::size_t HEAD_LINE_LIMIT = 100 * 1024;
inline constexpr std::string_view HEAD_LINE_TOO_LONG =
    "invalid response: a head line is over the 100 KiB limit";
// All the lines of a response head together, those of interim (1xx) heads
// included: libcurl's own limit. Past it the exchange fails with
// HEAD_TOO_LONG (libcurl names the byte counts instead). The trailer lines
// after a chunked body together are held to it too: libcurl keeps each one,
// so a server that never ends them fails with TRAILERS_TOO_LONG.
inline constexpr std::size_t HEAD_LIMIT = 300 * 1024;
inline constexpr std::string_view HEAD_TOO_LONG = "invalid response: the head is over the 300 KiB limit";
inline constexpr std::string_view TRAILERS_TOO_LONG =
    "invalid response: the trailer lines are over the 300 KiB limit";
// A Content-Length that is not a decimal number (a sign, other characters,
// nothing), or two that name different lengths: the body's end cannot be
// known, so the exchange fails (libcurl refuses a negative one, reads
// "12abc" as 12, and of two takes the last).
inline constexpr std::string_view INVALID_CONTENT_LENGTH = "invalid response: Invalid Content-Length";
// Whether a Content-Length value, blanks around it allowed, is one.
bool is_valid_content_length(std::string_view value);
// The length a valid Content-Length value names, as its digits without
// leading zeros ("0" for none), so that two values compare at any size.
std::string_view content_length_digits(std::string_view value);
// A status line whose code is not three digits (a sign, fewer or more
// digits) or is below 100: libcurl's own words.
inline constexpr std::string_view UNSUPPORTED_STATUS_CODE =
    "invalid response: Unsupported response code in HTTP response";
// A Transfer-Encoding that names a coding other than "chunked" and
// "identity" (compared as tokens, without case): the body cannot be read.
// libcurl fails it too, in words that name itself.
inline constexpr std::string_view UNKNOWN_TRANSFER_CODING =
    "invalid response: an unknown Transfer-Encoding";
// One trailer line, line break included: libcurl's own limit (a line of
// this many bytes is refused already). It fails the exchange with
// TRAILER_LINE_TOO_LONG.
inline constexpr std::size_t TRAILER_LINE_LIMIT = 4 * 1024;
inline constexpr std::string_view TRAILER_LINE_TOO_LONG =
    "invalid response: a trailer line is over the 4 KiB limit";
// A chunked body's framing as libcurl reads it, failed in its words: a
// chunk's size is one to 16 hex digits naming a signed 64-bit number, what
// follows them up to the line feed (an extension) is skipped however long,
// and a chunk's data is followed by carriage returns and a line feed alone.
inline constexpr std::string_view CHUNK_SIZE_TOO_LONG =
    "invalid response: Too long hexadecimal number in chunked-encoding";
inline constexpr std::string_view CHUNK_SIZE_UNREADABLE =
    "invalid response: Illegal or missing hexadecimal sequence in chunked-encoding";
inline constexpr std::string_view CHUNK_MALFORMED =
    "invalid response: Malformed encoding found in chunked-encoding";

// Ends an exchange from outside; checked at every wake of the loop.
struct Interrupt {
  std::stop_token stop;  // a requested stop wakes the loop at once
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Every move of this counter wakes the loop at once (the sink's wake then
  // sees a stale generation without waiting for the next poll).
  const GenerationCounter* counter = nullptr;
  // The longest the loop sleeps without a wake; tests lengthen it to show
  // that the wakes above come by themselves.
  std::chrono::milliseconds poll = POLL_INTERVAL;
};

enum class Ending {
  Finished,        // the body ended normally
  Stopped,         // the sink answered Stop
  Failed,          // the client failed: `error` says how
  StopRequested,   // the interrupt's stop token
  DeadlinePassed,  // the interrupt's deadline
};

struct Outcome {
  Ending ending = Ending::Failed;
  bool head_received = false;  // on_head was called
  // For Failed: the kind of failure in plain words ("connection refused",
  // "timed out after 4000 ms", ...); a failure before the head also names
  // the address.
  std::string error;
};

// Runs one exchange through the shared client (created on first use), on a
// connection of its own that ends with it.
// Thread-safe; any number of exchanges may run at once. Exceptions thrown by
// the sink end the exchange and are rethrown after its connection is released.
Outcome exchange(const Request& request, ResponseSink& sink, const Interrupt& interrupt = {});

// --- Texts of a response ------------------------------------------------------

// The registered reason phrase (RFC 9110 wording), or empty when the code
// has none.
std::string_view reason_phrase(int status);
// "404 Not Found"; a code without a registered phrase gives
// "599 <unknown status code>".
std::string status_text(int status);

// Text of a response body: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// decides; otherwise the charset named in the Content-Type value, UTF-8 when
// none is named or the name is unknown. Undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace talvex::http
