#include "base/log.hpp"

namespace talvex::log {

namespace {
std::atomic<Sink> installed{nullptr};
std::atomic<int> max{static_cast<int>(Level::Off)};
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

bool install(Sink sink) {
  Sink expected = nullptr;
  return installed.compare_exchange_strong(expected, sink);
}

void set_max_level(Level level) { max.store(static_cast<int>(level)); }
Level max_level() { return static_cast<Level>(max.load()); }

bool enabled(Level level) {
  return level != Level::Off && static_cast<int>(level) <= max.load() &&
         installed.load() != nullptr;
}

void emit(Level level, std::string_view target, std::string message) {
  if (!enabled(level)) return;
  Sink sink = installed.load();
  sink(Record{level, target, std::move(message)});
}

}  // namespace talvex::log
