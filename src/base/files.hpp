#pragma once
// Replacing a file in one step: write a temporary file in the same folder,
// flush it to disk, rename it over the target. A failed step removes the
// temporary file and leaves the target as it was.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace talvex::files {

enum class WriteStage {
  Write,   // creating, writing or flushing the temporary file
  Commit,  // renaming it over the target
};

struct WriteFailure {
  WriteStage stage;
  std::string reason;  // the operating system's wording
};

Result<void, WriteFailure> replace_file(const std::filesystem::path& target,
                                        const std::filesystem::path& temporary,
                                        std::string_view bytes);

// Reads a whole file; the error is the operating system's wording, and
// `not_found` tells a missing file from other failures.
struct ReadFailure {
  bool not_found = false;
  std::string reason;
};
Result<std::string, ReadFailure> read_file(const std::filesystem::path& path);

}  // namespace talvex::files
