#include "os/fs.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "os/windows/os_error.hpp"

namespace talvex::os {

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
  FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  FileHandle& operator=(FileHandle&&) = delete;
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

FsFailure not_regular() { return FsFailure{false, std::string(NOT_A_REGULAR_FILE)}; }

// Only a file on a disk is read or copied, as only a regular file is on
// Linux: a folder, a console or a pipe is not one.
Result<void, FsFailure> refuse_folder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(not_regular());
  }
  return {};
}

Result<FileHandle, FsFailure> open_regular(const std::filesystem::path& path) {
  if (auto folder = refuse_folder(path); !folder) return fail(folder.error());
  FileHandle file = open_existing(path);
  if (!file.valid()) return fail(last_failure());
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return fail(not_regular());
  return file;
}

// "\\?\C:\x" and "\\?\UNC\server\x" as the rest of the program writes them.
std::wstring without_long_prefix(std::wstring path) {
  constexpr std::wstring_view LONG_PREFIX = L"\\\\?\\";
  constexpr std::wstring_view UNC_PREFIX = L"\\\\?\\UNC\\";
  if (path.starts_with(UNC_PREFIX)) return L"\\\\" + path.substr(UNC_PREFIX.size());
  const std::size_t drive = LONG_PREFIX.size();
  if (path.starts_with(LONG_PREFIX) && path.size() > drive + 1 && path[drive + 1] == L':') {
    return path.substr(drive);
  }
  return path;
}

}  // namespace

Result<std::string, FsFailure> read_file_prefix(const std::filesystem::path& path,
                                                std::size_t max_bytes) {
  Result<FileHandle, FsFailure> opened = open_regular(path);
  if (!opened) return fail(std::move(opened).error());
  FileHandle& file = *opened;
  std::string out;
  // Sized once from the file, so that a large file is not copied as it grows.
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    out.reserve(std::min(static_cast<std::size_t>(size.QuadPart), max_bytes));
  }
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
  Result<FileHandle, FsFailure> opened = open_regular(from);
  if (!opened) return fail(std::move(opened).error());
  FileHandle& source = *opened;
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

// Created with the default security, the folders take the access of the
// profile folder they are in: the user's alone.
Result<void, FsFailure> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(FsFailure{false, ec.message()});
  return {};
}

Result<void, FsFailure> keep_folder_to_the_user(const std::filesystem::path&) { return {}; }

Result<std::filesystem::path, FsFailure> replacement_target(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  // The system follows every link when it opens the name; a link to nothing
  // has no final path and is replaced as named.
  FileHandle file(::CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return path;
    if (length < final_path.size()) {
      final_path.resize(length);
      return std::filesystem::path(without_long_prefix(std::move(final_path)));
    }
    final_path.resize(length);
  }
}

}  // namespace talvex::os
