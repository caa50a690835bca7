#include "base/files.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace talvex::files {

std::atomic<std::uint64_t> TMP_SEQ{0};

namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  // A folder at the temporary name is not ours to remove.
  if (!std::filesystem::is_directory(path, ignored)) std::filesystem::remove(path, ignored);
}

// Fills the temporary file with `fill`, then renames it over `target`.
template <class Fill>
Result<void, WriteFailure> replace_through(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary, Fill&& fill) {
  Result<void, platform::FsFailure> written = fill(temporary);
  if (!written) {
    remove_quietly(temporary);
    return fail(WriteFailure{WriteStage::Write, written.error().reason});
  }
  Result<void, platform::FsFailure> moved = platform::move_replacing(temporary, target);
  if (!moved) {
    remove_quietly(temporary);
    return fail(WriteFailure{WriteStage::Commit, moved.error().reason});
  }
  return {};
}

template <class Fill>
Result<void, WriteFailure> replace_through_temporary(const std::filesystem::path& target,
                                                     Fill&& fill) {
  return replace_through(target, temporary_path(target, TMP_SEQ.fetch_add(1)),
                         std::forward<Fill>(fill));
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t n) {
  std::filesystem::path temporary = target;
  temporary += fmt::format(".tmp.{}.{}", platform::current_process_id(), n);
  return temporary;
}

Result<void, WriteFailure> replace_file(const std::filesystem::path& target,
                                        std::string_view bytes) {
  return replace_through_temporary(target, [&](const std::filesystem::path& temporary) {
    return platform::write_file_through(temporary, bytes);
  });
}

Result<void, WriteFailure> replace_file_via(const std::filesystem::path& target,
                                            const std::filesystem::path& temporary,
                                            std::string_view bytes) {
  return replace_through(target, temporary, [&](const std::filesystem::path& path) {
    return platform::write_file_through(path, bytes);
  });
}

Result<void, WriteFailure> replace_file_with_copy(const std::filesystem::path& target,
                                                  const std::filesystem::path& source) {
  return replace_through_temporary(target, [&](const std::filesystem::path& temporary) {
    return platform::copy_file_through(source, temporary);
  });
}

Result<std::string, ReadFailure> read_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // One byte past the limit tells a file of exactly the limit from a longer one.
  std::size_t wanted = max_bytes == NO_SIZE_LIMIT ? max_bytes : max_bytes + 1;
  Result<std::string, platform::FsFailure> bytes = platform::read_file_prefix(path, wanted);
  if (!bytes) {
    platform::FsFailure failure = std::move(bytes).error();
    return fail(ReadFailure{failure.not_found, false, std::move(failure.reason)});
  }
  if (bytes->size() > max_bytes) {
    return fail(ReadFailure{false, true, fmt::format("file is larger than {} bytes", max_bytes)});
  }
  return std::move(bytes).value();
}

}  // namespace talvex::files
