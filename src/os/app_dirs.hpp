#pragma once
// Where the application keeps its files. On Windows the shell answers the
// roaming application-data folder joined with the application identifier;
// here the same comes from $XDG_CONFIG_HOME (else ~/.config). Tests point it
// at a folder of their own or make it unknown. The application handle that
// carries these folders is in platform/shell.hpp.

#include <filesystem>
#include <string>
#include <string_view>

#include "os/result.hpp"

namespace talvex::os {

inline constexpr std::string_view APP_IDENTIFIER = "com.talvex.app";

class AppDirs {
 public:
  // Resolved from the environment anew on every call.
  static AppDirs from_environment();
  // `roaming` stands for the roaming application-data folder.
  static AppDirs rooted_at(std::filesystem::path roaming);
  static AppDirs unknown();

  // The application's configuration folder, or "unknown path".
  Result<std::filesystem::path> config_dir() const;

 private:
  enum class Mode { Environment, Rooted, Unknown };
  AppDirs(Mode mode, std::filesystem::path root) : mode_(mode), root_(std::move(root)) {}
  Mode mode_;
  std::filesystem::path root_;
};

}  // namespace talvex::os
