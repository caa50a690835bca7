#include "base/json_file_store.hpp"

#include <functional>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace talvex {

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

}  // namespace

std::filesystem::path stored_file_backup_path(const std::filesystem::path& path) {
  return with_suffix(path, ".bak");
}

std::filesystem::path stored_file_lock_path(const std::filesystem::path& path) {
  return with_suffix(path, ".lock");
}

namespace stored_file {

// A file that exists but cannot be had as UTF-8 text is as unusable as one
// that does not parse: both are damaged, and both are kept before a write.
Text read_text(const std::filesystem::path& path, std::size_t max_bytes) {
  Result<std::string, files::ReadFailure> bytes = files::read_file(path, max_bytes);
  if (!bytes) {
    files::ReadFailure failure = std::move(bytes).error();
    return {failure.not_found ? StoredState::Missing : StoredState::Damaged, {},
            std::move(failure.reason)};
  }
  std::string text = std::move(bytes).value();
  if (text.starts_with(UTF8_BYTE_ORDER_MARK)) text.erase(0, UTF8_BYTE_ORDER_MARK.size());
  if (!unicode::is_valid_utf8(text)) {
    return {StoredState::Damaged, {}, "stream did not contain valid UTF-8", fingerprint_of(text)};
  }
  return {StoredState::Read, std::move(text), {}};
}

std::size_t fingerprint_of(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

Status write_text(const std::filesystem::path& path, std::string_view bytes,
                  std::string_view noun, files::Temporary temporary) {
  if (path.has_parent_path()) {
    Result<void, os::FsFailure> made = os::create_folders(path.parent_path());
    if (!made) return fail(fmt::format("create config dir: {}", made.error().reason));
  }

  Result<void, files::WriteFailure> written = files::replace_file(path, bytes, temporary);
  if (written) return {};
  const files::WriteFailure& failure = written.error();
  if (failure.stage == files::WriteStage::Write) {
    return fail(fmt::format("write {}: {}", noun, failure.reason));
  }
  return fail(fmt::format("commit {}: {}", noun, failure.reason));
}

Status check_size(std::size_t size, std::size_t max_bytes, std::string_view noun) {
  if (size <= max_bytes) return {};
  return fail(fmt::format("write {}: {} bytes is more than the {} bytes this file may hold", noun,
                          size, max_bytes));
}

// Copied from the disk rather than from memory: a file over the size limit
// was never read whole.
Status back_up(const std::filesystem::path& path, std::string_view noun) {
  Result<void, files::WriteFailure> kept =
      files::replace_file_with_copy(stored_file_backup_path(path), path);
  if (!kept) return fail(fmt::format("back up {}: {}", noun, kept.error().reason));
  return {};
}

std::string corrupted_message(std::string_view format, std::string_view reason) {
  return fmt::format(fmt::runtime(format), reason);
}

namespace {

// A file as it was last seen: its size and time of change tell whether it
// changed since.
struct Stamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type changed{};
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const std::filesystem::path& path) {
  Stamp stamp;
  std::error_code ec;
  // Not for a folder or a FIFO: their size means nothing.
  if (std::filesystem::is_regular_file(path, ec)) stamp.size = std::filesystem::file_size(path, ec);
  stamp.changed = std::filesystem::last_write_time(path, ec);
  return stamp;
}

// What this process last saw of a file: sound, or damaged in a way it
// reported.
struct Seen {
  Stamp stamp;
  bool sound = false;
  std::string reason;
  std::size_t fingerprint = 0;
  bool operator==(const Seen&) const = default;
};

std::mutex SEEN_LOCK;
std::map<std::filesystem::path, Seen>& seen_files() {
  static std::map<std::filesystem::path, Seen> files;
  return files;
}

}  // namespace

bool report_damage(const std::filesystem::path& path, std::string_view reason,
                   std::size_t fingerprint) {
  Seen now{stamp_of(path), false, std::string(reason), fingerprint};
  std::lock_guard lock(SEEN_LOCK);
  auto [at, added] = seen_files().try_emplace(path, now);
  if (added) return true;
  if (at->second == now) return false;
  at->second = std::move(now);
  return true;
}

void note_sound(const std::filesystem::path& path) {
  Seen now{stamp_of(path), true, {}, 0};
  std::lock_guard lock(SEEN_LOCK);
  seen_files().insert_or_assign(path, std::move(now));
}

void forget(const std::filesystem::path& path) {
  std::lock_guard lock(SEEN_LOCK);
  seen_files().erase(path);
}

bool still_sound(const std::filesystem::path& path) {
  const Stamp now = stamp_of(path);
  std::lock_guard lock(SEEN_LOCK);
  auto at = seen_files().find(path);
  return at != seen_files().end() && at->second.sound && at->second.stamp == now;
}

std::string lock_timeout_message(std::string_view noun, const std::filesystem::path& lock_path,
                                 std::chrono::milliseconds wait) {
  const std::string waited = wait.count() % 1000 == 0 ? fmt::format("{} s", wait.count() / 1000)
                                                      : fmt::format("{} ms", wait.count());
  return fmt::format("lock {}: {} is still held by another process after {}", noun,
                     lock_path.filename().string(), waited);
}

void log_warnings(std::string_view target, std::vector<std::string>& messages) {
  for (const std::string& message : messages) log::warn(target, "{}", message);
  messages.clear();
}

void remove_leftovers(const std::filesystem::path& path, files::Temporary temporary, bool locked) {
  // Beside the file at the end of the links, where the writes put them.
  for (const std::filesystem::path& file : {path, stored_file_backup_path(path)}) {
    Result<std::filesystem::path, os::FsFailure> target = os::replacement_target(file);
    if (!target) continue;
    files::remove_stale_temporaries(*target);
    // The backup is always written through numbered temporaries.
    if (file == path && temporary == files::Temporary::Fixed && locked) {
      files::remove_fixed_temporary(*target);
    }
  }
}

}  // namespace stored_file

}  // namespace talvex
