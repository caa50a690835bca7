#pragma once
// The operating system's file primitives that the stored files are built on.
// Every failure carries the system's own wording. Files are opened without
// waiting (a FIFO or a device at a stored file's name must not hang the
// program) and only regular files are read, copied or written; what this
// program creates is for the user alone (files 0600, folders 0700). On
// Windows: CreateFileW with FlushFileBuffers, MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH; what is created there
// keeps the access the profile folder gives it, which is the user's alone.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::os {

// The reason given for a FIFO, a device, a socket or a folder.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";

struct FsFailure {
  // No such file, or a plain file where a folder of the path should be.
  bool not_found = false;
  std::string reason;
};

// The file's first `max_bytes` bytes (all of a shorter file); nothing
// beyond them is read.
Result<std::string, FsFailure> read_file_prefix(const std::filesystem::path& path,
                                                std::size_t max_bytes);

// Creates the file (for the user alone) or empties it, writes all of `bytes`
// and forces them to the disk before it returns.
Result<void, FsFailure> write_file_through(const std::filesystem::path& path,
                                           std::string_view bytes);

// Copies a whole file piece by piece (never all of it in memory) into `to`,
// created or emptied as by write_file_through, and forces the copy to the disk.
Result<void, FsFailure> copy_file_through(const std::filesystem::path& from,
                                          const std::filesystem::path& to);

// Renames `from` to `to` in one step, replacing a file that is there.
Result<void, FsFailure> move_replacing(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Opens the file for appending (creating it for the user alone when
// missing), writes all of `bytes` at its end in one go (an interrupted write
// is repeated) and closes it. Not forced to the disk.
Result<void, FsFailure> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and every missing parent, each for the user alone.
Result<void, FsFailure> create_folders(const std::filesystem::path& path);

// An existing folder of the user's that others may enter or read (one an
// older version made 0755, say) becomes the user's alone; a missing folder,
// or one of somebody else's, is left as it is. On Windows nothing changes:
// the profile's folders are the user's already.
Result<void, FsFailure> keep_folder_to_the_user(const std::filesystem::path& path);

// The file that replacing `path` has to write: `path` itself, or, when it is
// a symbolic link, the file at the end of its links (which may not exist
// yet), so that the link stays a link. On Windows the final path of a
// reparse point, where the system can give it.
Result<std::filesystem::path, FsFailure> replacement_target(const std::filesystem::path& path);

}  // namespace talvex::os
