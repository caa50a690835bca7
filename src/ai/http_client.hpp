#pragma once
// The one HTTP client of the program, on libcurl: a single exchange whose
// response head and body chunks are handed to a sink as they arrive, with a
// loop that wakes at least every 50 ms so that a silent server never keeps a
// call from noticing it should end. Requests go only to the address given:
// redirects are not followed, proxy settings of the environment are ignored,
// only http and https are spoken, and no header is added beyond the content
// type the caller names.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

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

// Receives one exchange. Its calls all happen on the thread running
// `exchange`; Stop ends the exchange at once and closes its connection.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // The head of the final response (1xx heads are skipped).
  virtual Step on_head(int status, std::string_view content_type) = 0;
  // One network chunk of the body, as the client received it.
  virtual Step on_chunk(std::string_view bytes) = 0;
  // Nothing has arrived for SILENCE_CHECK_AFTER; called again every
  // POLL_INTERVAL or sooner while the silence lasts, also before the head.
  virtual Step on_silence() { return Step::Continue; }
};

inline constexpr std::chrono::milliseconds POLL_INTERVAL{50};
inline constexpr std::chrono::milliseconds SILENCE_CHECK_AFTER{200};

// Ends an exchange from outside; checked at every wake of the loop.
struct Interrupt {
  std::stop_token stop;
  std::optional<std::chrono::steady_clock::time_point> deadline;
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

}  // namespace talvex::http
