#include "reminders/detect_debug.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/unicode.hpp"
#include "os/fs.hpp"

namespace talvex {
namespace {

bool prints(char32_t c) {
  const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  switch (category) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// "%Y-%m-%d %H:%M:%S".
std::string format_local_stamp(std::chrono::local_seconds wall) {
  const auto day = std::chrono::floor<std::chrono::days>(wall);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{wall - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

}  // namespace

std::optional<std::filesystem::path> detect_debug_folder(const std::optional<std::string>& home) {
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / std::string(DETECT_DEBUG_SUBFOLDER);
}

std::optional<std::filesystem::path> detect_debug_folder_from_environment() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return detect_debug_folder(std::string(home));
}

std::string quote_debug_text(std::string_view text) {
  const std::string valid = unicode::make_valid_utf8(text);
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(valid.data());
  const auto length = static_cast<std::int32_t>(valid.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (prints(static_cast<char32_t>(c))) {
          out.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string format_detect_debug_block(const DetectExchange& exchange,
                                      const os::LocalTime& now) {
  std::string block =
      fmt::format("\n========== DETECT @ {} ==========\n", format_local_stamp(now.wall));
  block += fmt::format("model={}  endpoint={}\n", exchange.model, exchange.endpoint);
  block += "--- MSG CONTENT (transcript) ---\n";
  block += exchange.transcript;
  block += "\n--- AI INPUT (prompt) ---\n";
  for (const ai::ChatMessage& message : exchange.messages) {
    block += fmt::format("[{}]\n{}\n", message.role, message.content);
  }
  block += "--- AI OUTPUT (raw) ---\n";
  const bool replied = exchange.result != nullptr && exchange.result->ok();
  if (replied) {
    const std::string& reply = exchange.result->value();
    block += fmt::format("(len={} chars)\n", unicode::code_point_count(reply));
    block += reply;
    block += '\n';
  } else {
    block += fmt::format("ERROR: {}\n", exchange.result != nullptr ? exchange.result->error() : "");
  }
  const std::size_t count = replied ? exchange.tasks.size() : 0;
  block += fmt::format("--- PARSED ({} item(s)) ---\n", count);
  for (std::size_t i = 0; i < count; ++i) {
    const DetectedTask& task = exchange.tasks[i];
    block += fmt::format("{}. task={} | deadline={} | from={}\n", i + 1, quote_debug_text(task.task),
                         quote_debug_text(task.deadline), quote_debug_text(task.from));
  }
  block += std::string(34, '=');
  block += '\n';
  return block;
}

void export_detect_debug(const std::optional<std::filesystem::path>& folder,
                         os::Clock& clock, const DetectExchange& exchange) {
  if (!folder) return;
  std::error_code ec;
  // Tested first, before anything is built: the run without the marker pays
  // this one query and nothing more.
  if (!std::filesystem::exists(*folder / std::string(DETECT_DEBUG_MARKER), ec) || ec) return;
  // The export holds whole transcripts: folder and file are the user's alone.
  if (!os::create_folders(*folder)) return;

  const std::string block = format_detect_debug_block(exchange, clock.local_time(clock.unix_now()));
  // A failed write may leave part of the block; nothing to tell anyone.
  (void)os::append_to_file(*folder / std::string(DETECT_DEBUG_FILE), block);
}

}  // namespace talvex
