#pragma once
// The in-app log: the one logger behind the facade. Each record is numbered,
// stamped with the local time of the process's clock, kept in a bounded
// queue that the log commands read, written to standard error and, while
// streaming is on, pushed to the web views as "log-line".

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "base/log.hpp"
#include "os/clock.hpp"

namespace talvex {

struct LogRecord {
  std::uint64_t seq = 0;
  std::string ts;
  std::string level;
  std::string target;
  std::string msg;
};

inline constexpr std::size_t LOG_BUFFER_CAPACITY = 2000;

// A queue of the newest records, oldest first.
class LogBuffer {
 public:
  explicit LogBuffer(std::size_t capacity = LOG_BUFFER_CAPACITY) : capacity_(capacity) {}
  void append(LogRecord record);
  std::vector<LogRecord> all() const;
  std::vector<LogRecord> after(std::uint64_t seq) const;
  void clear();

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<LogRecord> records_;
};

// Process-wide state of the log.
extern std::atomic<std::uint64_t> LOG_SEQ;
extern LogBuffer LOG_BUFFER;
extern std::atomic<bool> LOG_STREAM_ENABLED;

// The shell's "log-line" emission; set once, before the logger is installed.
using LogLineEmitter = std::function<void(const LogRecord&)>;
bool set_log_line_emitter(LogLineEmitter emitter);

// The sink behind the facade.
void log_to_app(const log::Record& record);
// Installs log_to_app behind the facade and sets the maximum level to Warn.
void install_app_logger();

json::Ordered serialize_log_record(const LogRecord& record);
std::vector<LogRecord> collect_all_log_records();
std::vector<LogRecord> collect_log_records_after(std::uint64_t after);
void clear_logs();

// RFC 3339 with the local offset: a fraction only when the nanoseconds are
// not zero, in 3, 6 or 9 digits; a zero offset as +00:00.
std::string format_rfc3339(std::chrono::system_clock::time_point at, int utc_offset_seconds);
// With the offset `clock` gives for `at`.
std::string local_rfc3339(os::Clock& clock, std::chrono::system_clock::time_point at);
// "{ts} {level} {target}: {msg}" and a line feed.
std::string log_line(const LogRecord& record);

}  // namespace talvex
