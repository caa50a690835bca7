#pragma once
// The logging facade: levels, a target (the emitting module's path) and a
// formatted message. Records above the maximum level are dropped before they
// are formatted; until a logger is installed every record goes nowhere.

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace talvex::log {

// Most severe first; Off keeps every record out.
enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

struct Record {
  Level level;
  std::string_view target;
  std::string message;
};

using Sink = void (*)(const Record&);

// Installs the one process logger; a second call leaves the first in place
// and answers false.
bool install(Sink sink);
void set_max_level(Level level);
Level max_level();
bool enabled(Level level);
// Hands an already formatted record to the installed logger.
void emit(Level level, std::string_view target, std::string message);

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (!enabled(level)) return;
  emit(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}

}  // namespace talvex::log
