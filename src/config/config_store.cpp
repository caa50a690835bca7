#include "config/config_store.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/echo.hpp"
#include "base/json_file_store.hpp"
#include "base/unicode.hpp"

namespace talvex {

std::mutex CONFIG_LOCK;

namespace {

namespace fs = std::filesystem;

const StoredFileKind<Config> CONFIG_FILE{
    .log_target = CONFIG_LOG_TARGET,
    .corrupted_warning = "config corrupted ({}); resetting to defaults",
    .noun = "config",
    .defaults = &default_config,
    .parse = &parse_config,
    .to_file_form = &config_to_file_form,
    .max_bytes = CONFIG_FILE_MAX_BYTES,
};

using ConfigVisit = StoredFileVisit<Config>;

// Only the exact binding that older records carry, Super+Alt+R, is moved to
// the current default; any other reminder hotkey is the user's own choice.
Config migrate_config(Config config) {
  if (config.reminder_hotkey == Hotkey{{"super", "alt"}, "KeyR"}) {
    config.reminder_hotkey = default_reminder_hotkey();
  }
  config.version = CONFIG_VERSION;
  return config;
}

// The locked read-modify-write behind both single-field updates.
template <class Change>
Status update_config_file(const platform::AppHandle& app, Change&& change) {
  Result<fs::path> path = config_path(app);
  if (!path) return fail(std::move(path).error());

  // A damaged file (one that cannot be read included) is kept as the backup
  // before the defaults with the change replace it; when it cannot be
  // copied, nothing is written.
  ConfigVisit visit(CONFIG_FILE, *path, CONFIG_LOCK, ConfigVisit::Intent::Write);
  Config config = std::move(visit.read().record);
  change(config);
  if (Status valid = validate_config(config); !valid) return valid;
  return visit.write(config);
}

}  // namespace

Result<fs::path> config_path(const platform::AppHandle& app) {
  Result<fs::path> dir = app.dirs().config_dir();
  if (!dir) return fail(fmt::format("no config dir: {}", dir.error()));
  return *dir / CONFIG_FILE_NAME;
}

Status validate_config(const Config& config) {
  if (!is_local_endpoint(config.endpoint)) {
    return fail(fmt::format("endpoint must be localhost: {}", echo(config.endpoint)));
  }
  if (!parse_reminder_time(config.reminder.time)) {
    return fail(fmt::format("invalid reminder time: {}", echo(config.reminder.time)));
  }
  return {};
}

Config read_config_file(const fs::path& path) { return read_stored_file(CONFIG_FILE, path); }

Status write_config_file(const fs::path& path, const Config& config) {
  return write_stored_file(CONFIG_FILE, path, config);
}

void tidy_config_folder(const platform::AppHandle& app) {
  Result<fs::path> path = config_path(app);
  if (!path) return;
  (void)os::keep_folder_to_the_user(path->parent_path());
  ConfigVisit visit(CONFIG_FILE, *path, CONFIG_LOCK, ConfigVisit::Intent::Read);
  visit.remove_leftovers();
}

Config load_app_config(const platform::AppHandle& app) {
  Result<fs::path> path = config_path(app);
  if (!path) return default_config();

  // Loading creates nothing: a missing folder stays missing.
  ConfigVisit visit(CONFIG_FILE, *path, CONFIG_LOCK, ConfigVisit::Intent::Read);
  StoredRecord<Config> file = visit.read();
  if (file.record.version >= CONFIG_VERSION) return std::move(file.record);
  // Not validated: a stored remote endpoint stays as the user left it.
  Config migrated = migrate_config(std::move(file.record));
  if (Status written = visit.write(migrated); !written) {
    visit.warn(fmt::format("config migration write failed (non-fatal, retried next load): {}",
                           written.error()));
  }
  return migrated;
}

Status save_app_config(const platform::AppHandle& app, const Config& config) {
  Result<fs::path> path = config_path(app);
  if (!path) return fail(std::move(path).error());
  if (Status valid = validate_config(config); !valid) return valid;
  ConfigVisit visit(CONFIG_FILE, *path, CONFIG_LOCK, ConfigVisit::Intent::Write);
  return visit.write(config);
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
