#include "base/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace talvex::files {

namespace {

std::string os_reason(int error) { return std::system_category().message(error); }

Result<void, WriteFailure> write_and_flush(const std::filesystem::path& temporary,
                                           std::string_view bytes) {
  auto failed = [](int error) { return fail(WriteFailure{WriteStage::Write, os_reason(error)}); };
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return failed(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // The rename must never expose a file whose bytes are not yet on disk.
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return failed(error);
  }
  if (::close(fd) != 0) return failed(errno);
  return {};
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(path, ignored)) std::filesystem::remove(path, ignored);
}

}  // namespace

Result<void, WriteFailure> replace_file(const std::filesystem::path& target,
                                        const std::filesystem::path& temporary,
                                        std::string_view bytes) {
  Result<void, WriteFailure> written = write_and_flush(temporary, bytes);
  if (!written) {
    remove_quietly(temporary);
    return written;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    remove_quietly(temporary);
    return fail(WriteFailure{WriteStage::Commit, os_reason(error)});
  }
  return {};
}

Result<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // A plain file where a folder of the path should be also means there is
    // no such file.
    return fail(ReadFailure{error == ENOENT || error == ENOTDIR, os_reason(error)});
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(ReadFailure{false, os_reason(error)});
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace talvex::files
