#include "os/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "os/linux/os_error.hpp"

namespace talvex::os {

namespace {

using linux_sys::os_reason;

FsFailure failure(int error) {
  return FsFailure{error == ENOENT || error == ENOTDIR, os_reason(error)};
}

// Closes on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the close's own failure (0 or errno).
  int close() {
    int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// O_NONBLOCK: a FIFO at the name must not hold the open until a writer or
// reader comes; it is refused below like any file that is not regular.
constexpr int NO_WAIT = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr mode_t USER_ONLY_FILE = 0600;
constexpr mode_t USER_ONLY_FOLDER = 0700;

FsFailure not_regular() { return FsFailure{false, std::string(NOT_A_REGULAR_FILE)}; }

// The open file's size, or the failure when it is not a regular file.
Result<off_t, FsFailure> regular_size(const Descriptor& fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(FsFailure{false, os_reason(errno)});
  if (!S_ISREG(st.st_mode)) return fail(not_regular());
  return st.st_size;
}

// A file that an older version created for everybody to read becomes the
// user's alone as soon as it is written again. (Only its owner may change
// that; a file of somebody else's that the user may write is written as it
// is.)
Result<void, FsFailure> keep_to_the_user(const Descriptor& fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(FsFailure{false, os_reason(errno)});
  if (!S_ISREG(st.st_mode)) return fail(not_regular());
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd.get(), st.st_mode & 0700);
  return {};
}

Result<Descriptor, FsFailure> open_regular_for_reading(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | NO_WAIT));
  if (!fd.valid()) return fail(failure(errno));
  if (auto size = regular_size(fd); !size) return fail(size.error());
  return fd;
}

// Created for the user alone, or emptied once it is known to be a regular
// file (O_TRUNC at the open would act before that is known).
Result<Descriptor, FsFailure> open_for_writing(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | NO_WAIT, USER_ONLY_FILE));
  if (!fd.valid()) return fail(failure(errno));
  if (auto kept = keep_to_the_user(fd); !kept) return fail(kept.error());
  if (::ftruncate(fd.get(), 0) != 0) return fail(failure(errno));
  return fd;
}

// 0 or errno.
int write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Up to `size` bytes; 0 at the end of the file, -1 with errno set.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The rename that follows must never expose a file whose bytes are not yet
// on the disk.
Result<void, FsFailure> flush_and_close(Descriptor& fd) {
  if (::fsync(fd.get()) != 0) return fail(failure(errno));
  if (int error = fd.close(); error != 0) return fail(failure(error));
  return {};
}

}  // namespace

Result<std::string, FsFailure> read_file_prefix(const std::filesystem::path& path,
                                                std::size_t max_bytes) {
  Result<Descriptor, FsFailure> opened = open_regular_for_reading(path);
  if (!opened) return fail(std::move(opened).error());
  Descriptor& fd = *opened;
  std::string out;
  // Sized once from the file, so that a large file is not copied as it grows.
  if (auto size = regular_size(fd); size && *size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(*size), max_bytes));
  }
  char buffer[65536];
  while (out.size() < max_bytes) {
    std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
    ssize_t n = read_some(fd.get(), buffer, want);
    if (n == 0) break;
    // The file exists, so a failure here is never a missing file.
    if (n < 0) return fail(FsFailure{false, os_reason(errno)});
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void, FsFailure> write_file_through(const std::filesystem::path& path,
                                           std::string_view bytes) {
  Result<Descriptor, FsFailure> fd = open_for_writing(path);
  if (!fd) return fail(std::move(fd).error());
  if (int error = write_all(fd->get(), bytes.data(), bytes.size()); error != 0) {
    return fail(failure(error));
  }
  return flush_and_close(*fd);
}

Result<void, FsFailure> copy_file_through(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  Result<Descriptor, FsFailure> source = open_regular_for_reading(from);
  if (!source) return fail(std::move(source).error());
  Result<Descriptor, FsFailure> copy = open_for_writing(to);
  if (!copy) return fail(std::move(copy).error());
  char buffer[65536];
  while (true) {
    ssize_t n = read_some(source->get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return fail(FsFailure{false, os_reason(errno)});
    if (int error = write_all(copy->get(), buffer, static_cast<std::size_t>(n)); error != 0) {
      return fail(failure(error));
    }
  }
  return flush_and_close(*copy);
}

Result<void, FsFailure> move_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(failure(errno));
  return {};
}

Result<void, FsFailure> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | NO_WAIT, USER_ONLY_FILE));
  if (!fd.valid()) return fail(failure(errno));
  if (auto kept = keep_to_the_user(fd); !kept) return fail(kept.error());
  if (int error = write_all(fd.get(), bytes.data(), bytes.size()); error != 0) {
    return fail(failure(error));
  }
  return {};
}

Result<void, FsFailure> create_folders(const std::filesystem::path& path) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(failure(ENOTDIR));
  }
  const std::filesystem::path parent = path.parent_path();
  if (parent != path) {
    if (auto made = create_folders(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), USER_ONLY_FOLDER) == 0) return {};
  const int error = errno;
  // Made meanwhile by somebody else: fine when it is a folder.
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(failure(error));
}

Result<void, FsFailure> keep_folder_to_the_user(const std::filesystem::path& path) {
  // Changed through the opened folder, so that what is checked is what changes.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    return fail(failure(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(FsFailure{false, os_reason(errno)});
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (::fchmod(fd.get(), st.st_mode & 07700) != 0) return fail(failure(errno));
  return {};
}

Result<std::filesystem::path, FsFailure> replacement_target(const std::filesystem::path& path) {
  // The system's own limit on links followed in one name (MAXSYMLINKS).
  constexpr int MAX_LINKS = 40;
  std::filesystem::path current = path;
  for (int followed = 0; followed <= MAX_LINKS; ++followed) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(current, ec);
    // Missing (or not looked at): written as named; the write tells the rest.
    if (ec || status.type() != std::filesystem::file_type::symlink) return current;
    const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
    if (ec) return fail(FsFailure{false, ec.message()});
    current = next.is_absolute() ? next : (current.parent_path() / next).lexically_normal();
  }
  return fail(FsFailure{false, os_reason(ELOOP)});
}

}  // namespace talvex::os
