#pragma once
// config.json: the only code that reads or writes it. Nothing is cached;
// every operation reads the file anew under CONFIG_LOCK and the advisory
// lock on config.json.lock, so every caller, in this process or another
// instance, sees the latest write. The file follows the stored-file rule
// (base/json_file_store.hpp): a damaged file (one that cannot be read or is
// not UTF-8 included) is kept as config.json.bak before a write replaces it.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "platform/shell.hpp"
#include "os/result.hpp"

namespace talvex {

inline constexpr std::string_view CONFIG_LOG_TARGET = "talvex_lib::config";
inline constexpr std::string_view CONFIG_FILE_NAME = "config.json";
// A hand-edited settings file is a few kilobytes; anything this large is not
// one, and reading it whole could exhaust memory at every start.
inline constexpr std::size_t CONFIG_FILE_MAX_BYTES = std::size_t{1} << 20;

// Serialises every read-modify-write of config.json within the process.
extern std::mutex CONFIG_LOCK;

// "no config dir: {}" when the application's folder is unknown.
Result<std::filesystem::path> config_path(const platform::AppHandle& app);

// The endpoint must be local and the reminder time valid, checked in this
// order: "endpoint must be localhost: {}", "invalid reminder time: {}".
Status validate_config(const Config& config);

// The record in the file, or the defaults when it is missing or damaged (the
// latter with a Warn record, logged at once, once for the same damage). Takes
// no lock; the operations below read through their own path so as to log
// after unlocking.
Config read_config_file(const std::filesystem::path& path);
// Writes the file form through a temporary file renamed over the target.
// Takes no lock, validates nothing and keeps no backup.
Status write_config_file(const std::filesystem::path& path, const Config& config);

// At start-up: the configuration folder becomes the user's alone when it is
// theirs, and what killed saves of config.json left is removed (the
// temporaries of processes no longer running). Never fails: what cannot be
// done stays as it is.
void tidy_config_folder(const platform::AppHandle& app);

// Never fails: problems end in the defaults. A record older than the
// current version is migrated and written back.
Config load_app_config(const platform::AppHandle& app);
// Validates, then writes the record exactly as given (keeping a damaged
// file as the backup first).
Status save_app_config(const platform::AppHandle& app, const Config& config);
// Read-modify-write of one field each: a damaged file gives the defaults
// with the change, after it is kept as the backup; when it cannot be kept
// (a file the user may not read, or no regular file), nothing is written.
Status set_config_last_source(const platform::AppHandle& app, std::string source);
// A name that is blank after trimming, or none, is stored as absent.
Status set_config_whatsapp_self_name(const platform::AppHandle& app,
                                     std::optional<std::string> name);

}  // namespace talvex
