#include "platform/fs.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/sys/os_error.hpp"

namespace talvex::platform {

namespace {

using windows_sys::os_reason;

FsFailure failure(DWORD error) {
  // A plain file where a folder of the path should be reads as a missing path.
  return FsFailure{error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_DIRECTORY,
                   os_reason(error)};
}

FsFailure last_failure() { return failure(::GetLastError()); }

// Closes on every path out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now; 0 or the close's own error.
  DWORD close() {
    const DWORD error = ::CloseHandle(handle_) ? 0 : ::GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return error;
  }

 private:
  HANDLE handle_;
};

// Others may read and replace the file meanwhile, as they may on Linux.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle open_existing(const std::filesystem::path& path) {
  return FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle open_for_writing(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return FileHandle(::CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// 0 or the error.
DWORD write_all(HANDLE file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data + done, chunk, &written, nullptr)) return ::GetLastError();
    done += written;
  }
  return 0;
}

// The rename that follows must never expose a file whose bytes are not yet
// on the disk.
Result<void, FsFailure> flush_and_close(FileHandle& file) {
  if (!::FlushFileBuffers(file.get())) return fail(last_failure());
  if (DWORD error = file.close(); error != 0) return fail(failure(error));
  return {};
}

// A folder opens for reading on no system; say so as Linux does, as a file
// that exists but cannot be read.
Result<void, FsFailure> refuse_folder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(FsFailure{false, os_reason(ERROR_ACCESS_DENIED)});
  }
  return {};
}

}  // namespace

Result<std::string, FsFailure> read_file_prefix(const std::filesystem::path& path,
                                                std::size_t max_bytes) {
  if (auto folder = refuse_folder(path); !folder) return fail(folder.error());
  FileHandle file = open_existing(path);
  if (!file.valid()) return fail(last_failure());
  std::string out;
  char buffer[65536];
  while (out.size() < max_bytes) {
    const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - out.size()));
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, want, &got, nullptr)) {
      return fail(FsFailure{false, windows_sys::last_error_reason()});
    }
    if (got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

Result<void, FsFailure> write_file_through(const std::filesystem::path& path,
                                           std::string_view bytes) {
  FileHandle file = open_for_writing(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!file.valid()) return fail(last_failure());
  if (DWORD error = write_all(file.get(), bytes.data(), bytes.size()); error != 0) {
    return fail(failure(error));
  }
  return flush_and_close(file);
}

Result<void, FsFailure> copy_file_through(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  if (auto folder = refuse_folder(from); !folder) return fail(folder.error());
  FileHandle source = open_existing(from);
  if (!source.valid()) return fail(last_failure());
  FileHandle copy = open_for_writing(to, GENERIC_WRITE, CREATE_ALWAYS);
  if (!copy.valid()) return fail(last_failure());
  char buffer[65536];
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(source.get(), buffer, sizeof buffer, &got, nullptr)) {
      return fail(FsFailure{false, windows_sys::last_error_reason()});
    }
    if (got == 0) break;
    if (DWORD error = write_all(copy.get(), buffer, got); error != 0) return fail(failure(error));
  }
  return flush_and_close(copy);
}

Result<void, FsFailure> move_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  // Write-through: the call returns once the rename is on the disk.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(last_failure());
  }
  return {};
}

Result<void, FsFailure> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // Appending access alone: every write lands at the end, as O_APPEND does.
  FileHandle file = open_for_writing(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (!file.valid()) return fail(last_failure());
  if (DWORD error = write_all(file.get(), bytes.data(), bytes.size()); error != 0) {
    return fail(failure(error));
  }
  return {};
}

}  // namespace talvex::platform
