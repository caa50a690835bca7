#include "base/files.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "os/fs.hpp"
#include "os/process.hpp"

namespace talvex::files {

std::atomic<std::uint64_t> TMP_SEQ{0};

namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  // A folder at the temporary name is not ours to remove.
  if (!std::filesystem::is_directory(path, ignored)) std::filesystem::remove(path, ignored);
}

// The process id of a numbered temporary of `target_name`
// ("<target_name>.tmp.<pid>.<n>"), or none for any other name.
std::optional<std::uint64_t> temporary_owner(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name)) return std::nullopt;
  name.remove_prefix(target_name.size());
  constexpr std::string_view MARK = ".tmp.";
  if (!name.starts_with(MARK)) return std::nullopt;
  name.remove_prefix(MARK.size());
  const auto whole_number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
  };
  const std::size_t point = name.find('.');
  if (point == std::string_view::npos || !whole_number(name.substr(point + 1))) return std::nullopt;
  return whole_number(name.substr(0, point));
}


// Fills the temporary file with `fill`, then renames it over `target`.
template <class Fill>
Result<void, WriteFailure> replace_through(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary, Fill&& fill) {
  Result<void, os::FsFailure> written = fill(temporary);
  if (!written) {
    remove_quietly(temporary);
    return fail(WriteFailure{WriteStage::Write, written.error().reason});
  }
  Result<void, os::FsFailure> moved = os::move_replacing(temporary, target);
  if (!moved) {
    remove_quietly(temporary);
    return fail(WriteFailure{WriteStage::Commit, moved.error().reason});
  }
  return {};
}

// Through the temporary of the file at the end of `link_or_file`'s links.
template <class Fill>
Result<void, WriteFailure> replace_target(const std::filesystem::path& link_or_file,
                                          Temporary naming, Fill&& fill) {
  Result<std::filesystem::path, os::FsFailure> target =
      os::replacement_target(link_or_file);
  if (!target) return fail(WriteFailure{WriteStage::Write, std::move(target).error().reason});
  if (naming == Temporary::Fixed) {
    std::filesystem::path temporary = *target;
    temporary += ".tmp";
    return replace_through(*target, temporary, std::forward<Fill>(fill));
  }
  remove_stale_temporaries(*target);
  return replace_through(*target, temporary_path(*target, TMP_SEQ.fetch_add(1)),
                         std::forward<Fill>(fill));
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t n) {
  std::filesystem::path temporary = target;
  temporary += fmt::format(".tmp.{}.{}", os::current_process_id(), n);
  return temporary;
}

// A temporary of this process may belong to a write in progress; one whose
// process is gone belongs to nobody.
void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string target_name = target.filename().string();
  const std::uint64_t own = os::current_process_id();
  std::error_code ec;
  std::filesystem::directory_iterator entries(
      target.has_parent_path() ? target.parent_path() : std::filesystem::path("."), ec);
  if (ec) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::optional<std::uint64_t> owner =
        temporary_owner(entry.path().filename().string(), target_name);
    if (!owner || *owner == own || os::process_running(*owner)) continue;
    std::error_code ignored;
    if (entry.symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

void remove_fixed_temporary(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  std::error_code ignored;
  if (std::filesystem::symlink_status(temporary, ignored).type() ==
      std::filesystem::file_type::regular) {
    std::filesystem::remove(temporary, ignored);
  }
}

Result<void, WriteFailure> replace_file(const std::filesystem::path& target,
                                        std::string_view bytes, Temporary temporary) {
  return replace_target(target, temporary, [&](const std::filesystem::path& path) {
    return os::write_file_through(path, bytes);
  });
}

Result<void, WriteFailure> replace_file_with_copy(const std::filesystem::path& target,
                                                  const std::filesystem::path& source) {
  return replace_target(target, Temporary::Numbered, [&](const std::filesystem::path& temporary) {
    return os::copy_file_through(source, temporary);
  });
}

Result<std::string, ReadFailure> read_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // One byte past the limit tells a file of exactly the limit from a longer one.
  std::size_t wanted = max_bytes == NO_SIZE_LIMIT ? max_bytes : max_bytes + 1;
  Result<std::string, os::FsFailure> bytes = os::read_file_prefix(path, wanted);
  if (!bytes) {
    os::FsFailure failure = std::move(bytes).error();
    return fail(ReadFailure{failure.not_found, false, std::move(failure.reason)});
  }
  if (bytes->size() > max_bytes) {
    return fail(ReadFailure{false, true, fmt::format("file is larger than {} bytes", max_bytes)});
  }
  return std::move(bytes).value();
}

}  // namespace talvex::files
