#include "config/config_store.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace talvex {

std::mutex CONFIG_LOCK;
std::atomic<std::uint64_t> CONFIG_TMP_SEQ{0};

namespace {

namespace fs = std::filesystem;

std::uint64_t process_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

// What was found in config.json.
enum class FileState {
  Missing,
  Unreadable,  // exists, but its bytes could not be had as UTF-8 text
  Damaged,     // text that is not a valid record
  Read,
};

struct FileContent {
  FileState state = FileState::Missing;
  Config config;       // the defaults unless the state is Read
  std::string reason;  // the OS reason, the encoding problem or the reader's error
  std::string bytes;   // the text of a damaged file, for its backup
};

FileContent inspect_config_file(const fs::path& path) {
  Result<std::string, files::ReadFailure> bytes = files::read_file(path);
  if (!bytes) {
    const files::ReadFailure& failure = bytes.error();
    return {failure.not_found ? FileState::Missing : FileState::Unreadable,
            default_config(), failure.reason, {}};
  }
  // Reading the file as text fails on bytes that are not UTF-8, like any
  // other input error.
  if (!unicode::is_valid_utf8(*bytes)) {
    return {FileState::Unreadable, default_config(), "stream did not contain valid UTF-8", {}};
  }
  Result<Config> config = parse_config(*bytes);
  if (!config) {
    return {FileState::Damaged, default_config(), config.error(), std::move(bytes).value()};
  }
  return {FileState::Read, std::move(config).value(), {}, {}};
}

// Warn records gathered while CONFIG_LOCK is held and logged after it is
// released, so that a slow logger never holds up other config users.
class DeferredWarnings {
 public:
  void add(std::string message) { messages_.push_back(std::move(message)); }
  void add_if_damaged(const FileContent& file) {
    if (file.state == FileState::Damaged) {
      add(fmt::format("config corrupted ({}); resetting to defaults", file.reason));
    }
  }
  void flush() {
    for (const std::string& message : messages_) log::warn(CONFIG_LOG_TARGET, "{}", message);
    messages_.clear();
  }

 private:
  std::vector<std::string> messages_;
};

// Only the exact binding that older records carry, Super+Alt+R, is moved to
// the current default; any other reminder hotkey is the user's own choice.
Config migrate_config(Config config) {
  if (config.reminder_hotkey == Hotkey{{"super", "alt"}, "KeyR"}) {
    config.reminder_hotkey = default_reminder_hotkey();
  }
  config.version = CONFIG_VERSION;
  return config;
}

// Copies bytes that do not read as a record next to the file, so that a
// single-field update never silently drops the user's hand-edited settings.
Status back_up_config_file(const fs::path& path, std::string_view bytes) {
  fs::path backup = config_backup_path(path);
  fs::path temporary = backup;
  temporary += fmt::format(".tmp.{}.{}", process_id(), CONFIG_TMP_SEQ.fetch_add(1));
  Result<void, files::WriteFailure> kept = files::replace_file(backup, temporary, bytes);
  if (!kept) return fail(fmt::format("back up config: {}", kept.error().reason));
  return {};
}

// The locked read-modify-write behind both single-field updates.
template <class Change>
Status update_config_file(const platform::AppHandle& app, Change&& change) {
  Result<fs::path> path = config_path(app);
  if (!path) return fail(std::move(path).error());

  DeferredWarnings warnings;
  Status result = [&]() -> Status {
    std::lock_guard lock(CONFIG_LOCK);
    FileContent file = inspect_config_file(*path);
    // Writing the defaults over a file we could not read would lose it.
    if (file.state == FileState::Unreadable) {
      return fail(fmt::format("read config: {}", file.reason));
    }
    warnings.add_if_damaged(file);

    Config config = std::move(file.config);
    change(config);
    if (Status valid = validate_config(config); !valid) return valid;
    if (file.state == FileState::Damaged) {
      if (Status kept = back_up_config_file(*path, file.bytes); !kept) return kept;
    }
    return write_config_file(*path, config);
  }();
  warnings.flush();
  return result;
}

}  // namespace

Result<fs::path> config_path(const platform::AppHandle& app) {
  Result<fs::path> dir = app.dirs().config_dir();
  if (!dir) return fail(fmt::format("no config dir: {}", dir.error()));
  return *dir / CONFIG_FILE_NAME;
}

fs::path config_temporary_path(const fs::path& path, std::uint64_t seq) {
  fs::path temporary = path;
  temporary.replace_extension(fmt::format("json.tmp.{}.{}", process_id(), seq));
  return temporary;
}

fs::path config_backup_path(const fs::path& path) {
  fs::path backup = path;
  backup += ".bak";
  return backup;
}

Status validate_config(const Config& config) {
  if (!is_local_endpoint(config.endpoint)) {
    return fail(fmt::format("endpoint must be localhost: {}", config.endpoint));
  }
  if (!parse_reminder_time(config.reminder.time)) {
    return fail(fmt::format("invalid reminder time: {}", config.reminder.time));
  }
  return {};
}

Config read_config_file(const fs::path& path) {
  FileContent file = inspect_config_file(path);
  DeferredWarnings warnings;
  warnings.add_if_damaged(file);
  warnings.flush();
  return std::move(file.config);
}

Status write_config_file(const fs::path& path, const Config& config) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("create config dir: {}", ec.message()));

  // The writer cannot fail: text that is not UTF-8 is written as U+FFFD.
  std::string bytes = config_to_file_form(config);
  fs::path temporary = config_temporary_path(path, CONFIG_TMP_SEQ.fetch_add(1));
  Result<void, files::WriteFailure> written = files::replace_file(path, temporary, bytes);
  if (written) return {};
  const files::WriteFailure& failure = written.error();
  if (failure.stage == files::WriteStage::Write) {
    return fail(fmt::format("write config: {}", failure.reason));
  }
  return fail(fmt::format("commit config: {}", failure.reason));
}

Config load_app_config(const platform::AppHandle& app) {
  Result<fs::path> path = config_path(app);
  if (!path) return default_config();

  DeferredWarnings warnings;
  Config config = [&] {
    std::lock_guard lock(CONFIG_LOCK);
    FileContent file = inspect_config_file(*path);
    warnings.add_if_damaged(file);
    if (file.config.version >= CONFIG_VERSION) return std::move(file.config);
    // Not validated: a stored remote endpoint stays as the user left it.
    Config migrated = migrate_config(std::move(file.config));
    if (Status written = write_config_file(*path, migrated); !written) {
      warnings.add(fmt::format("config migration write failed (non-fatal, retried next load): {}",
                               written.error()));
    }
    return migrated;
  }();
  warnings.flush();
  return config;
}

Status save_app_config(const platform::AppHandle& app, const Config& config) {
  Result<fs::path> path = config_path(app);
  if (!path) return fail(std::move(path).error());
  if (Status valid = validate_config(config); !valid) return valid;
  std::lock_guard lock(CONFIG_LOCK);
  return write_config_file(*path, config);
}

Status set_config_last_source(const platform::AppHandle& app, std::string source) {
  return update_config_file(app, [&](Config& config) { config.last_source = std::move(source); });
}

Status set_config_whatsapp_self_name(const platform::AppHandle& app,
                                     std::optional<std::string> name) {
  std::optional<std::string> trimmed;
  if (name) {
    std::string text = unicode::trim_white_space(*name);
    if (!text.empty()) trimmed = std::move(text);
  }
  return update_config_file(app, [&](Config& config) {
    config.whatsapp_self_name = std::move(trimmed);
  });
}

}  // namespace talvex
