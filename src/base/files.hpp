#pragma once
// Replacing a file in one step: write a temporary file in the same folder,
// flush it to disk, rename it over the target. A failed step removes the
// temporary file and leaves the target as it was. A target that is a
// symbolic link stays one: the file at the end of its links is replaced,
// through a temporary file beside that file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::files {

enum class WriteStage {
  Write,   // creating, writing or flushing the temporary file
  Commit,  // renaming it over the target
};

struct WriteFailure {
  WriteStage stage;
  std::string reason;  // the operating system's wording
};

// Numbers the temporary files of the process, from 0.
extern std::atomic<std::uint64_t> TMP_SEQ;

// "<target>.tmp.<process id>.<n>" beside the target: two writes never share
// a temporary file, also when two processes write at the same time.
std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t n);

// Removes the numbered temporaries of `target` that processes no longer
// running left (killed saves); those of running processes stay. Only
// regular files are removed.
void remove_stale_temporaries(const std::filesystem::path& target);
// Removes "<target>.tmp" when it is a regular file. Only for a caller that
// holds what every writer of that name holds (the file's lock).
void remove_fixed_temporary(const std::filesystem::path& target);

enum class Temporary {
  // The next numbered name; before the write, the numbered temporaries of
  // the target that a process no longer running left (a killed save) go.
  Numbered,
  // The one name "<target>.tmp", for a file whose every writer holds its
  // lock: a killed save's leftover is simply written over.
  Fixed,
};

// Writes `bytes` through a temporary file.
Result<void, WriteFailure> replace_file(const std::filesystem::path& target,
                                        std::string_view bytes,
                                        Temporary temporary = Temporary::Numbered);
// The same with the bytes of another file, copied piece by piece, through
// the next numbered temporary.
Result<void, WriteFailure> replace_file_with_copy(const std::filesystem::path& target,
                                                  const std::filesystem::path& source);

inline constexpr std::size_t NO_SIZE_LIMIT = std::numeric_limits<std::size_t>::max();

// Reads a whole file; the error is the operating system's wording, and
// `not_found` tells a missing file from other failures. A file longer than
// `max_bytes` is `too_large`, and nothing beyond the limit is read.
struct ReadFailure {
  bool not_found = false;
  bool too_large = false;
  std::string reason;
};
Result<std::string, ReadFailure> read_file(const std::filesystem::path& path,
                                           std::size_t max_bytes = NO_SIZE_LIMIT);

}  // namespace talvex::files
