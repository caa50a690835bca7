#include "shell/app_log.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace talvex {

std::atomic<std::uint64_t> LOG_SEQ{0};
LogBuffer LOG_BUFFER;
std::atomic<bool> LOG_STREAM_ENABLED{false};

namespace {

std::mutex emitter_mutex;
LogLineEmitter emitter;  // written once, before the logger is installed
std::atomic<bool> emitter_set{false};

}  // namespace

void LogBuffer::append(LogRecord record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
  while (records_.size() > capacity_) records_.pop_front();
}

std::vector<LogRecord> LogBuffer::all() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
}

std::vector<LogRecord> LogBuffer::after(std::uint64_t seq) const {
  std::lock_guard lock(mutex_);
  std::vector<LogRecord> out;
  // Arrival order can differ from numbering across threads: select by number.
  for (const LogRecord& r : records_) {
    if (r.seq > seq) out.push_back(r);
  }
  return out;
}

void LogBuffer::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

bool set_log_line_emitter(LogLineEmitter e) {
  std::lock_guard lock(emitter_mutex);
  if (emitter_set.load()) return false;
  emitter = std::move(e);
  emitter_set.store(true);
  return true;
}

std::string format_rfc3339(std::chrono::system_clock::time_point at, int utc_offset_seconds) {
  using namespace std::chrono;
  auto since_epoch = duration_cast<nanoseconds>(at.time_since_epoch());
  auto local = sys_time<nanoseconds>(since_epoch) + seconds(utc_offset_seconds);
  auto day = floor<days>(local);
  year_month_day ymd(day);
  hh_mm_ss<nanoseconds> tod(local - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  auto nanos = tod.subseconds().count();
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  int offset = utc_offset_seconds;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  out += fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset / 60) % 60);
  return out;
}

std::string local_rfc3339(os::Clock& clock, std::chrono::system_clock::time_point at) {
  return format_rfc3339(at, clock.local_time(at).utc_offset_seconds);
}

std::string log_line(const LogRecord& record) {
  return fmt::format("{} {} {}: {}\n", record.ts, record.level, record.target, record.msg);
}

void log_to_app(const log::Record& record) {
  LogRecord kept;
  kept.msg = record.message;
  kept.seq = LOG_SEQ.fetch_add(1) + 1;
  os::Clock& clock = os::process_clock();
  kept.ts = local_rfc3339(clock, clock.unix_now());
  kept.level = std::string(log::level_name(record.level));
  kept.target = std::string(record.target);
  LOG_BUFFER.append(kept);
  std::string line = log_line(kept);
  // A failed write to standard error has nowhere to be reported.
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (LOG_STREAM_ENABLED.load() && emitter_set.load() && emitter) {
    // The emission's outcome is ignored: logging never fails towards the
    // code that logged.
    try {
      emitter(kept);
    } catch (...) {
    }
  }
}

void install_app_logger() {
  if (log::install(&log_to_app)) log::set_max_level(log::Level::Warn);
}

json::Ordered serialize_log_record(const LogRecord& record) {
  return json::Ordered{{"seq", record.seq},
                       {"ts", record.ts},
                       {"level", record.level},
                       {"target", record.target},
                       {"msg", record.msg}};
}

std::vector<LogRecord> collect_all_log_records() { return LOG_BUFFER.all(); }
std::vector<LogRecord> collect_log_records_after(std::uint64_t after) {
  return LOG_BUFFER.after(after);
}
void clear_logs() { LOG_BUFFER.clear(); }

}  // namespace talvex
