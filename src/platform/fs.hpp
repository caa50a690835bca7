#pragma once
// The operating system's file primitives that the stored files are built on.
// Every failure carries the system's own wording. On Windows: CreateFileW
// with FlushFileBuffers, MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace talvex::platform {

struct FsFailure {
  // No such file, or a plain file where a folder of the path should be.
  bool not_found = false;
  std::string reason;
};

// The file's first `max_bytes` bytes (all of a shorter file); nothing
// beyond them is read.
Result<std::string, FsFailure> read_file_prefix(const std::filesystem::path& path,
                                                std::size_t max_bytes);

// Creates the file or empties it, writes all of `bytes` and forces them to
// the disk before it returns.
Result<void, FsFailure> write_file_through(const std::filesystem::path& path,
                                           std::string_view bytes);

// Copies a whole file piece by piece (never all of it in memory) into `to`,
// created or emptied, and forces the copy to the disk.
Result<void, FsFailure> copy_file_through(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Renames `from` to `to` in one step, replacing a file that is there.
Result<void, FsFailure> move_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Opens the file for appending (creating it when missing), writes all of
// `bytes` at its end in one go (an interrupted write is repeated) and closes
// it. Not forced to the disk.
Result<void, FsFailure> append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace talvex::platform
