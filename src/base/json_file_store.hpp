#pragma once
// The rule every stored file (config.json, the action items, the reminder
// record) follows. A file that is missing or cannot be read as UTF-8 text
// gives the defaults silently. Content that is not a record, or a file over
// its size limit, gives the defaults with a Warn record and stays untouched
// until a write replaces it; that write first keeps it as "<name>.bak". A
// leading UTF-8 byte order mark (Notepad writes one) is skipped; files are
// written without one.
//
// Visits of one file are serialised twice: by the caller's in-process lock
// and by an advisory lock on "<name>.lock" beside the file, so that another
// running instance never slips its write into a read-modify-write.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/file_lock.hpp"

namespace talvex {

// A hand-edited settings file is a few kilobytes; anything this large is not
// one, and reading it whole could exhaust memory at every start.
inline constexpr std::size_t STORED_FILE_MAX_BYTES = std::size_t{1} << 20;

enum class StoredState {
  Missing,
  Unreadable,  // exists, but its bytes could not be had as UTF-8 text
  Damaged,     // text that is not a record, or more than the size limit
  Read,
};

template <class T>
struct StoredRecord {
  StoredState state = StoredState::Missing;
  T record;            // the defaults unless the state is Read
  std::string reason;  // the OS reason, the encoding problem or the reader's error
};

// How one kind of stored file is read, written and named in its texts.
template <class T>
struct StoredFileKind {
  std::string_view log_target;
  // The Warn record for damaged content; "{}" is filled with the reason.
  std::string_view corrupted_warning;
  // Names the file in the error texts: "read {}: ", "back up {}: ",
  // "write {}: " and "commit {}: ", each followed by the reason.
  std::string_view noun;
  T (*defaults)();
  Result<T> (*parse)(std::string_view text);
  // Cannot fail: the writers put U+FFFD for text that is not UTF-8.
  std::string (*to_file_form)(const T& record);
  std::size_t max_bytes = STORED_FILE_MAX_BYTES;
  // A fixed name beside the file for the temporary file of every write
  // (safe under the visit's locks); empty: the numbered names of files.hpp.
  std::string_view temporary_name = {};
};

std::filesystem::path stored_file_backup_path(const std::filesystem::path& path);
std::filesystem::path stored_file_lock_path(const std::filesystem::path& path);

namespace stored_file {

// The untyped half: the file's text before the record reader sees it.
struct Text {
  StoredState state = StoredState::Missing;
  std::string text;    // without a byte order mark; set unless Missing or Unreadable
  std::string reason;  // why it is Missing, Unreadable or (too large) Damaged
};
Text read_text(const std::filesystem::path& path, std::size_t max_bytes);

// Creates the folder, then replaces the file (through `temporary_name`
// when one is given): "create config dir: {}", "write {noun}: {}",
// "commit {noun}: {}".
Status write_text(const std::filesystem::path& path, std::string_view bytes,
                  std::string_view noun, std::string_view temporary_name = {});

// "write {noun}: {size} bytes is more than the {max} bytes a stored file may
// hold" when the form does not fit.
Status check_size(std::size_t size, std::size_t max_bytes, std::string_view noun);

// Copies the file to its backup: "back up {noun}: {}".
Status back_up(const std::filesystem::path& path, std::string_view noun);

std::string corrupted_message(std::string_view format, std::string_view reason);

void log_warnings(std::string_view target, std::vector<std::string>& messages);

}  // namespace stored_file

// Reads and parses without locking or logging.
template <class T>
StoredRecord<T> inspect_stored_file(const StoredFileKind<T>& kind,
                                    const std::filesystem::path& path) {
  stored_file::Text text = stored_file::read_text(path, kind.max_bytes);
  if (text.state != StoredState::Read) return {text.state, kind.defaults(), std::move(text.reason)};
  Result<T> record = kind.parse(text.text);
  if (!record) return {StoredState::Damaged, kind.defaults(), std::move(record).error()};
  return {StoredState::Read, std::move(record).value(), {}};
}

// Reads and parses without locking; a damaged file is logged at once.
template <class T>
T read_stored_file(const StoredFileKind<T>& kind, const std::filesystem::path& path) {
  StoredRecord<T> file = inspect_stored_file(kind, path);
  if (file.state == StoredState::Damaged) {
    std::vector<std::string> messages{stored_file::corrupted_message(kind.corrupted_warning,
                                                                     file.reason)};
    stored_file::log_warnings(kind.log_target, messages);
  }
  return std::move(file.record);
}

// Writes the file form without locking, validating or backing up. A form
// over the kind's size limit is not written: the next read would take the
// file as damaged and start from the defaults.
template <class T>
Status write_stored_file(const StoredFileKind<T>& kind, const std::filesystem::path& path,
                         const T& record) {
  const std::string bytes = kind.to_file_form(record);
  if (Status fits = stored_file::check_size(bytes.size(), kind.max_bytes, kind.noun); !fits) {
    return fits;
  }
  return stored_file::write_text(path, bytes, kind.noun, kind.temporary_name);
}

// One visit to a stored file: holds the caller's in-process lock and the
// advisory lock from construction to `close` (or destruction). Warn records
// met meanwhile are logged after both are released, so that a slow logger
// holds up no other user of the file.
template <class T>
class StoredFileVisit {
 public:
  // A visit that will write creates the folder, so that its lock file can
  // exist; a reading visit creates nothing. Not having the advisory lock (a
  // read-only folder, say) never fails a visit: it goes on without it.
  enum class Intent { Read, Write };

  StoredFileVisit(const StoredFileKind<T>& kind, std::filesystem::path path,
                  std::mutex& process_lock, Intent intent)
      : kind_(kind), path_(std::move(path)), process_lock_(process_lock) {
    if (intent == Intent::Write) {
      std::error_code ignored;  // the write reports a folder it cannot create
      std::filesystem::create_directories(path_.parent_path(), ignored);
    }
    Result<platform::FileLock> lock = platform::FileLock::acquire(stored_file_lock_path(path_));
    if (lock) os_lock_.emplace(std::move(lock).value());
  }
  StoredFileVisit(const StoredFileVisit&) = delete;
  StoredFileVisit& operator=(const StoredFileVisit&) = delete;
  ~StoredFileVisit() { close(); }

  // The record as the file holds it; a damaged file is noted for the log.
  StoredRecord<T> read() {
    StoredRecord<T> file = inspect_stored_file(kind_, path_);
    found_ = file.state;
    if (file.state == StoredState::Damaged) {
      warn(stored_file::corrupted_message(kind_.corrupted_warning, file.reason));
    }
    return file;
  }

  // Replaces the file with `record`. Damaged content is kept as the backup
  // first; when that fails nothing is written. Without an earlier `read`,
  // the file is looked at (silently) to know whether it is damaged.
  Status write(const T& record) {
    if (!found_) found_ = inspect_stored_file(kind_, path_).state;
    if (*found_ == StoredState::Damaged) {
      if (Status kept = stored_file::back_up(path_, kind_.noun); !kept) return kept;
    }
    Status written = write_stored_file(kind_, path_, record);
    if (written) found_ = StoredState::Read;
    return written;
  }

  void warn(std::string message) { warnings_.push_back(std::move(message)); }

  void close() {
    os_lock_.reset();
    if (process_lock_.owns_lock()) process_lock_.unlock();
    stored_file::log_warnings(kind_.log_target, warnings_);
  }

 private:
  const StoredFileKind<T>& kind_;
  std::filesystem::path path_;
  std::unique_lock<std::mutex> process_lock_;  // taken first, released last
  std::optional<platform::FileLock> os_lock_;
  std::optional<StoredState> found_;
  std::vector<std::string> warnings_;
};

}  // namespace talvex
