#pragma once
// The rule every stored file (config.json, the action items, the reminder
// record) follows. A file that is missing gives the defaults silently.
// A file that exists but is no record gives the defaults with a Warn record
// and stays untouched until a write replaces it; that write first keeps it
// as "<name>.bak". No record: content the reader refuses, bytes that are not
// UTF-8, a file over its kind's size limit, one the user may not read, or
// anything that is not a regular file (a FIFO, a device, a folder; opened
// without waiting, so none of them can hang the program). The same damage
// of the same file is reported once, until the file changes. A leading
// UTF-8 byte order mark (Notepad writes one) is skipped; files are written
// without one, for the user alone, in folders for the user alone.
//
// Visits of one file are serialised twice: by the caller's in-process lock
// and by an advisory lock on "<name>.lock" beside the file, so that another
// running instance never slips its write into a read-modify-write. The
// advisory lock is waited for at most the kind's `lock_wait`.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "os/result.hpp"
#include "os/file_lock.hpp"
#include "os/fs.hpp"

namespace talvex {

// Long enough for any write of another instance; past it that instance is
// taken to hang, and the visit gives up rather than hang with it.
inline constexpr std::chrono::milliseconds STORED_FILE_LOCK_WAIT{5000};

enum class StoredState {
  Missing,
  Damaged,  // exists, but is no record (see above)
  Read,
};

template <class T>
struct StoredRecord {
  StoredState state = StoredState::Missing;
  T record;            // the defaults unless the state is Read
  std::string reason;  // the OS reason, the encoding problem or the reader's error
  // Tells one damaged content from another (0 when the bytes were not read).
  std::size_t fingerprint = 0;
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
  // Each file its own: larger files count as damaged and are not read whole.
  std::size_t max_bytes;
  // The temporary file of every write: numbered, or "<name>.tmp" (safe
  // under the visit's locks).
  files::Temporary temporary = files::Temporary::Numbered;
  std::chrono::milliseconds lock_wait = STORED_FILE_LOCK_WAIT;
};

std::filesystem::path stored_file_backup_path(const std::filesystem::path& path);
std::filesystem::path stored_file_lock_path(const std::filesystem::path& path);

namespace stored_file {

// The untyped half: the file's text before the record reader sees it.
struct Text {
  StoredState state = StoredState::Missing;
  std::string text;    // without a byte order mark; set when Read
  std::string reason;  // why it is Missing or Damaged
  std::size_t fingerprint = 0;  // of bytes that were read but are not UTF-8
};
Text read_text(const std::filesystem::path& path, std::size_t max_bytes);

std::size_t fingerprint_of(std::string_view bytes);

// Creates the folder, then replaces the file through `temporary`:
// "create config dir: {}", "write {noun}: {}", "commit {noun}: {}".
Status write_text(const std::filesystem::path& path, std::string_view bytes,
                  std::string_view noun, files::Temporary temporary = files::Temporary::Numbered);

// "write {noun}: {size} bytes is more than the {max} bytes this file may
// hold" when the form does not fit.
Status check_size(std::size_t size, std::size_t max_bytes, std::string_view noun);

// Copies the file to its backup: "back up {noun}: {}".
Status back_up(const std::filesystem::path& path, std::string_view noun);

std::string corrupted_message(std::string_view format, std::string_view reason);

// What the process last saw of each file, told apart by its size and time
// of change. Whether this damage of this file has not been reported yet:
// true once per reason and fingerprint until the file changes.
bool report_damage(const std::filesystem::path& path, std::string_view reason,
                   std::size_t fingerprint);
// The file was read or written whole and sound (after that, a damage is new
// again), or is missing.
void note_sound(const std::filesystem::path& path);
void forget(const std::filesystem::path& path);
// Sound when last seen, and not changed since: a write need not read it
// again (a list of 50,000 items takes a second) to know it is not damaged.
bool still_sound(const std::filesystem::path& path);

// "lock {noun}: {lock file} is still held by another process after {wait}".
std::string lock_timeout_message(std::string_view noun, const std::filesystem::path& lock_path,
                                 std::chrono::milliseconds wait);

void log_warnings(std::string_view target, std::vector<std::string>& messages);

// What killed saves of the file and of its backup left: the numbered
// temporaries of processes no longer running, and, when `locked` (the
// caller holds the file's advisory lock, which every writer of that name
// holds), the fixed temporary "<name>.tmp".
void remove_leftovers(const std::filesystem::path& path, files::Temporary temporary, bool locked);

}  // namespace stored_file

// Reads and parses without locking or logging.
template <class T>
StoredRecord<T> inspect_stored_file(const StoredFileKind<T>& kind,
                                    const std::filesystem::path& path) {
  stored_file::Text text = stored_file::read_text(path, kind.max_bytes);
  if (text.state != StoredState::Read) {
    return {text.state, kind.defaults(), std::move(text.reason), text.fingerprint};
  }
  Result<T> record = kind.parse(text.text);
  if (!record) {
    return {StoredState::Damaged, kind.defaults(), std::move(record).error(),
            stored_file::fingerprint_of(text.text)};
  }
  return {StoredState::Read, std::move(record).value(), {}};
}

// The Warn record a read of `file` calls for, if any.
template <class T>
std::optional<std::string> stored_file_warning(const StoredFileKind<T>& kind,
                                               const std::filesystem::path& path,
                                               const StoredRecord<T>& file) {
  if (file.state == StoredState::Read) stored_file::note_sound(path);
  if (file.state == StoredState::Missing) stored_file::forget(path);
  if (file.state != StoredState::Damaged) return std::nullopt;
  if (!stored_file::report_damage(path, file.reason, file.fingerprint)) return std::nullopt;
  return stored_file::corrupted_message(kind.corrupted_warning, file.reason);
}

// Reads and parses without locking; a damaged file is logged at once.
template <class T>
T read_stored_file(const StoredFileKind<T>& kind, const std::filesystem::path& path) {
  StoredRecord<T> file = inspect_stored_file(kind, path);
  if (std::optional<std::string> warning = stored_file_warning(kind, path, file)) {
    std::vector<std::string> messages{std::move(*warning)};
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
  Status written = stored_file::write_text(path, bytes, kind.noun, kind.temporary);
  if (written) stored_file::note_sound(path);
  return written;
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
  // read-only folder, say) never fails a visit: it goes on without it. An
  // advisory lock that another process holds past the kind's `lock_wait`
  // fails every write of the visit with lock_timeout_message; a reading
  // visit reads without it (every write renames a whole file into place)
  // and logs that message.
  enum class Intent { Read, Write };

  StoredFileVisit(const StoredFileKind<T>& kind, std::filesystem::path path,
                  std::mutex& process_lock, Intent intent)
      : kind_(kind), path_(std::move(path)), process_lock_(process_lock) {
    if (intent == Intent::Write) {
      // The write reports a folder it cannot create.
      (void)os::create_folders(path_.parent_path());
    }
    const std::filesystem::path lock_path = stored_file_lock_path(path_);
    Result<os::FileLock, os::LockFailure> lock =
        os::FileLock::acquire_within(lock_path, kind_.lock_wait);
    if (lock) {
      os_lock_.emplace(std::move(lock).value());
    } else if (lock.error().timed_out) {
      lock_failure_ = stored_file::lock_timeout_message(kind_.noun, lock_path, kind_.lock_wait);
      if (intent == Intent::Read) warn(*lock_failure_);
    }
  }
  StoredFileVisit(const StoredFileVisit&) = delete;
  StoredFileVisit& operator=(const StoredFileVisit&) = delete;
  ~StoredFileVisit() { close(); }

  // The record as the file holds it; a damaged file is noted for the log.
  StoredRecord<T> read() {
    StoredRecord<T> file = inspect_stored_file(kind_, path_);
    found_ = file.state;
    if (std::optional<std::string> warning = stored_file_warning(kind_, path_, file)) {
      warn(std::move(*warning));
    }
    return file;
  }

  // Replaces the file with `record`. Damaged content is kept as the backup
  // first; when that fails (a file the user may not read, or no regular
  // file) nothing is written. Without an earlier `read`, the file is looked
  // at (silently) to know whether it is damaged, unless this process saw it
  // sound and it has not changed since.
  Status write(const T& record) {
    if (lock_failure_) return fail(*lock_failure_);
    if (!found_) {
      found_ = stored_file::still_sound(path_) ? StoredState::Read
                                               : inspect_stored_file(kind_, path_).state;
    }
    if (*found_ == StoredState::Damaged) {
      if (Status kept = stored_file::back_up(path_, kind_.noun); !kept) return kept;
    }
    Status written = write_stored_file(kind_, path_, record);
    if (written) found_ = StoredState::Read;
    return written;
  }

  // At start-up: what killed saves left beside the file (see
  // stored_file::remove_leftovers); the fixed temporary only while the
  // advisory lock is held.
  void remove_leftovers() {
    stored_file::remove_leftovers(path_, kind_.temporary, os_lock_.has_value());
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
  std::optional<os::FileLock> os_lock_;
  std::optional<std::string> lock_failure_;
  std::optional<StoredState> found_;
  std::vector<std::string> warnings_;
};

}  // namespace talvex
