#include "platform/fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/linux/sys/os_error.hpp"

namespace talvex::platform {

namespace {

using linux_sys::os_reason;

FsFailure failure(int error) {
  return FsFailure{error == ENOENT || error == ENOTDIR, os_reason(error)};
}

// Closes on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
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

Descriptor open_for_writing(const std::filesystem::path& path) {
  return Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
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
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(failure(errno));
  std::string out;
  char buffer[65536];
  while (out.size() < max_bytes) {
    std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
    ssize_t n = read_some(fd.get(), buffer, want);
    if (n == 0) break;
    // Reading a folder fails here (EISDIR): it exists, so it is not missing.
    if (n < 0) return fail(FsFailure{false, os_reason(errno)});
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

Result<void, FsFailure> write_file_through(const std::filesystem::path& path,
                                           std::string_view bytes) {
  Descriptor fd = open_for_writing(path);
  if (!fd.valid()) return fail(failure(errno));
  if (int error = write_all(fd.get(), bytes.data(), bytes.size()); error != 0) {
    return fail(failure(error));
  }
  return flush_and_close(fd);
}

Result<void, FsFailure> copy_file_through(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return fail(failure(errno));
  Descriptor copy = open_for_writing(to);
  if (!copy.valid()) return fail(failure(errno));
  char buffer[65536];
  while (true) {
    ssize_t n = read_some(source.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return fail(FsFailure{false, os_reason(errno)});
    if (int error = write_all(copy.get(), buffer, static_cast<std::size_t>(n)); error != 0) {
      return fail(failure(error));
    }
  }
  return flush_and_close(copy);
}

Result<void, FsFailure> move_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(failure(errno));
  return {};
}

Result<void, FsFailure> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(failure(errno));
  if (int error = write_all(fd.get(), bytes.data(), bytes.size()); error != 0) {
    return fail(failure(error));
  }
  return {};
}

}  // namespace talvex::platform
