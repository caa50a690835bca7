#include "config/config_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "shell/app_log.hpp"
#include "base/files.hpp"
#include "base/json_file_store.hpp"
#include "base/log.hpp"
#include "os/file_lock.hpp"
#include "support/fifo.hpp"
#include "support/killed_saves.hpp"
#include "support/lock_waiters.hpp"
#include "support/rendezvous.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The logger of these tests: the in-app log, plus a probe that notes every
// config record logged while another thread could not take CONFIG_LOCK.
std::atomic<int> records_logged_under_lock{0};
std::atomic<bool> probe_installed{false};

void probing_sink(const log::Record& record) {
  if (record.target == CONFIG_LOG_TARGET) {
    bool free = std::async(std::launch::async, [] {
                  if (!CONFIG_LOCK.try_lock()) return false;
                  CONFIG_LOCK.unlock();
                  return true;
                }).get();
    if (!free) ++records_logged_under_lock;
  }
  log_to_app(record);
}

void install_test_logger() {
  if (log::install(&probing_sink)) {
    log::set_max_level(log::Level::Warn);
    probe_installed = true;
  }
  // Another test of this process may have put the app logger in first.
  install_app_logger();
}

// The process takes one logger: put the probe in before any test can install
// the app logger, so that the lock check also runs with the whole suite.
class ProbeFirst : public ::testing::Environment {
 public:
  void SetUp() override { install_test_logger(); }
};
[[maybe_unused]] ::testing::Environment* const probe_first =
    ::testing::AddGlobalTestEnvironment(new ProbeFirst);

using testing::put;
using testing::slurp;

class ConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    install_test_logger();
    log_mark_ = LOG_SEQ.load();
  }

  // The messages of the config Warn records logged since the test began.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(log_mark_)) {
      if (r.target == CONFIG_LOG_TARGET && r.level == "WARN") out.push_back(r.msg);
    }
    return out;
  }

  // Names in the configuration folder, so that leftovers show. The lock
  // file stays by design (removing it would let two holders lock two
  // different files); the lock tests look at it themselves.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name != "config.json.lock") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path next_temporary() const { return files::temporary_path(file, files::TMP_SEQ.load()); }

  testing::TempDir root;
  platform::AppHandle app{platform::AppDirs::rooted_at(root.path())};
  fs::path folder = root.path() / "com.talvex.app";
  fs::path file = folder / "config.json";
  std::uint64_t log_mark_ = 0;
};

Config defaults_with(auto change) {
  Config config = default_config();
  change(config);
  return config;
}

// A record as the previous format wrote it: no version, Super+Alt+R.
constexpr std::string_view OLD_FILE = R"({
  "backend": "ollama",
  "endpoint": "http://localhost:11434",
  "model": "llama3",
  "onboarded": true,
  "lastSource": "zalo",
  "reminderHotkey": {"mods": ["super", "alt"], "code": "KeyR"},
  "dropped": {"nested": [1, 2]}
})";

Config old_file_migrated() {
  return defaults_with([](Config& c) {
    c.backend = Backend::Ollama;
    c.endpoint = "http://localhost:11434";
    c.model = "llama3";
    c.onboarded = true;
    c.last_source = "zalo";
  });
}

// ---- Paths ----

TEST_F(ConfigStore, PathsLiveInTheApplicationFolder) {
  Result<fs::path> path = config_path(app);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, file);
  EXPECT_EQ(files::temporary_path(file, 7).filename(),
            fmt::format("config.json.tmp.{}.7", static_cast<long long>(::getpid())));
  EXPECT_EQ(stored_file_backup_path(file), folder / "config.json.bak");
  EXPECT_EQ(stored_file_lock_path(file), folder / "config.json.lock");
}

TEST_F(ConfigStore, UnknownFolderGivesDefaultsOrTheError) {
  platform::AppHandle nowhere{platform::AppDirs::unknown()};
  EXPECT_EQ(load_app_config(nowhere), default_config());
  EXPECT_EQ(save_app_config(nowhere, default_config()).error(), "no config dir: unknown path");
  EXPECT_EQ(set_config_last_source(nowhere, "slack").error(), "no config dir: unknown path");
  EXPECT_EQ(set_config_whatsapp_self_name(nowhere, "Anna").error(), "no config dir: unknown path");
  EXPECT_THAT(warnings(), IsEmpty());
}

// ---- Loading ----

TEST_F(ConfigStore, MissingFileLoadsDefaultsAndWritesNothing) {
  EXPECT_EQ(load_app_config(app), default_config());
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_TRUE(set_config_last_source(app, "slack").ok());
  Config expected = defaults_with([](Config& c) { c.last_source = "slack"; });
  EXPECT_EQ(slurp(file), config_to_file_form(expected));
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(ConfigStore, DamagedContentLoadsDefaultsWithAWarningAndStaysUntouched) {
  struct Case {
    std::string_view bytes;
    std::string_view reason;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"null", "invalid type: null, expected struct Config at line 1 column 1"},
      {R"({"theme": "Dark", "model": "kept?"})", "unknown variant `Dark`"},
      {R"({"model": "a", "model": "b"})", "duplicate field `model`"},
      {R"({"hotkey": {"code": "KeyA"}})", "missing field `mods`"},
      {"{\"model\": \"m\"", "EOF while parsing an object"},
  };
  for (const Case& c : cases) {
    put(file, c.bytes);
    std::uint64_t mark = LOG_SEQ.load();
    EXPECT_EQ(load_app_config(app), default_config()) << c.bytes;
    EXPECT_EQ(slurp(file), c.bytes);
    EXPECT_THAT(folder_entries(), ElementsAre("config.json"));

    std::vector<LogRecord> logged = collect_log_records_after(mark);
    ASSERT_EQ(logged.size(), 1u) << c.bytes;
    EXPECT_EQ(logged[0].level, "WARN");
    EXPECT_EQ(logged[0].target, "talvex_lib::config");
    EXPECT_THAT(logged[0].msg, StartsWith("config corrupted ("));
    EXPECT_THAT(logged[0].msg, HasSubstr(c.reason));
    EXPECT_THAT(logged[0].msg, ::testing::EndsWith("); resetting to defaults"));
  }
}

// A file that is there but cannot be used for another reason than its JSON
// is just as damaged: the Warn record, and the file kept as the backup
// before the first write replaces it.
TEST_F(ConfigStore, AFileThatCannotBeReadAsTextIsDamagedAndKeptAsBackup) {
  // One Latin-1 byte, as an editor in another code page writes it.
  const std::string latin1 = "{\"whatsappSelfName\": \"Jos\xe9\", \"model\": \"mine\"}";
  put(file, latin1);
  EXPECT_EQ(load_app_config(app), default_config());
  EXPECT_THAT(warnings(), ElementsAre("config corrupted (stream did not contain valid UTF-8); "
                                      "resetting to defaults"));
  EXPECT_EQ(slurp(file), latin1);

  Config onboarded = defaults_with([](Config& c) { c.onboarded = true; });
  ASSERT_TRUE(save_app_config(app, onboarded).ok());
  EXPECT_EQ(slurp(stored_file_backup_path(file)), latin1);
  EXPECT_EQ(read_config_file(file), onboarded);

  // The same through an update.
  put(file, latin1);
  fs::remove(stored_file_backup_path(file));
  ASSERT_TRUE(set_config_last_source(app, "slack").ok());
  EXPECT_EQ(slurp(stored_file_backup_path(file)), latin1);
  EXPECT_EQ(read_config_file(file).last_source, "slack");
  EXPECT_THAT(folder_entries(), ElementsAre("config.json", "config.json.bak"));
}

#ifndef _WIN32
// The user may not read it (the tests may run as the superuser, who may):
// damaged, and since it cannot be copied to the backup, never replaced.
TEST_F(ConfigStore, AFileTheUserMayNotReadIsDamagedAndNeverReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  put(file, R"({"model": "mine"})");
  fs::permissions(file, fs::perms::none);
  EXPECT_EQ(load_app_config(app), default_config());
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], StartsWith("config corrupted ("));
  EXPECT_THAT(save_app_config(app, default_config()).error(), StartsWith("back up config: "));
  EXPECT_THAT(set_config_last_source(app, "slack").error(), StartsWith("back up config: "));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(file), R"({"model": "mine"})");
}
#endif

// Loaded at every hotkey press and tray refresh, a damaged file is reported
// once for each damage, until it changes.
TEST_F(ConfigStore, TheSameDamageIsLoggedOnceUntilTheFileChanges) {
  put(file, R"({"theme": "Dark"})");
  for (int i = 0; i < 7; ++i) EXPECT_EQ(load_app_config(app), default_config());
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], StartsWith("config corrupted (unknown variant `Dark`"));

  put(file, R"({"theme": "Darker"})");
  load_app_config(app);
  load_app_config(app);
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_THAT(warnings()[1], StartsWith("config corrupted (unknown variant `Darker`"));

  // Mended, then damaged the first way again: a new report.
  put(file, R"({"theme": "dark", "version": 2})");
  load_app_config(app);
  put(file, R"({"theme": "Dark"})");
  load_app_config(app);
  EXPECT_EQ(warnings().size(), 3u);
}

#ifndef _WIN32
// A FIFO at config.json once hung the start for ever, holding both locks.
// It is seen at once, reported, and left as it is; a save cannot keep it as
// the backup, so it fails instead of replacing it.
TEST_F(ConfigStore, AFifoAtConfigJsonNeitherHangsNorIsReplaced) {
  fs::create_directories(folder);
  ASSERT_TRUE(testing::make_fifo(file));
  testing::FifoGuard guard(file);
  EXPECT_EQ(load_app_config(app), default_config());
  EXPECT_THAT(warnings(), ElementsAre("config corrupted (not a regular file); resetting to defaults"));
  EXPECT_EQ(save_app_config(app, default_config()).error(), "back up config: not a regular file");
  EXPECT_EQ(set_config_last_source(app, "slack").error(), "back up config: not a regular file");
  EXPECT_FALSE(guard.finish()) << "an open waited for the FIFO's other end";
  EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
  EXPECT_EQ(warnings().size(), 1u);
}

// A config.json that is a link to a file kept elsewhere (a dotfiles
// folder) stays a link: every write replaces the file it points to.
TEST_F(ConfigStore, ALinkedConfigJsonStaysALinkAndItsTargetIsUpdated) {
  const fs::path dotfiles = root.path() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(folder);
  const fs::path real = dotfiles / "talvex.json";
  put(real, R"({"model": "linked", "version": 2})");
  fs::create_symlink("../dotfiles/talvex.json", file);

  EXPECT_EQ(load_app_config(app).model, "linked");
  ASSERT_TRUE(set_config_last_source(app, "zalo").ok());
  ASSERT_TRUE(save_app_config(app, defaults_with([](Config& c) { c.model = "saved"; })).ok());
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_config_file(real).model, "saved");
  ASSERT_TRUE(set_config_whatsapp_self_name(app, "Anna").ok());
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_config_file(real).whatsapp_self_name, "Anna");
  EXPECT_EQ(load_app_config(app).whatsapp_self_name, "Anna");

  std::vector<std::string> beside_target;
  for (const auto& entry : fs::directory_iterator(dotfiles)) {
    beside_target.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(beside_target, ElementsAre("talvex.json"));
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

// A save killed half-way leaves its numbered temporary, a whole copy of the
// settings; the next write removes those of processes that have ended, so
// they do not pile up.
TEST_F(ConfigStore, TemporariesOfKilledSavesGoAtTheNextWrite) {
  Config first = defaults_with([](Config& c) { c.model = "first"; });
  Config second = defaults_with([](Config& c) { c.model = "second"; });
  ASSERT_TRUE(save_app_config(app, first).ok());
  const auto temporary = [](const std::string& name) {
    return name.starts_with("config.json.tmp.");
  };
  testing::KilledSaveSetup setup{
      .file = file,
      .old_form = config_to_file_form(first),
      .new_form = config_to_file_form(second),
      .allowed = {"config.json", "config.json.lock"},
      .also_allowed = temporary,
      .save = [&](bool fresh) { return save_app_config(app, fresh ? second : first).ok(); },
  };
  testing::KilledSaves seen = testing::kill_during_saves(setup, 100);
  EXPECT_EQ(seen.problem, "");
  EXPECT_GT(seen.old_seen + seen.new_seen, 0);

  ASSERT_TRUE(save_app_config(app, first).ok());
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

TEST_F(ConfigStore, TheFolderAndTheFilesAreTheUsersAlone) {
  const mode_t old_mask = ::umask(022);
  put(file, R"({"theme": "Dark"})");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(set_config_last_source(app, "slack").ok());
  const auto mode = [](const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
  };
  const fs::perms user_file = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(mode(file), user_file);
  EXPECT_EQ(mode(stored_file_backup_path(file)), user_file);

  testing::TempDir fresh;
  platform::AppHandle new_user{platform::AppDirs::rooted_at(fresh.path() / "config")};
  ASSERT_TRUE(save_app_config(new_user, default_config()).ok());
  EXPECT_EQ(mode(fresh.path() / "config"), fs::perms::owner_all);
  EXPECT_EQ(mode(fresh.path() / "config" / "com.talvex.app"), fs::perms::owner_all);
  EXPECT_EQ(mode(fresh.path() / "config" / "com.talvex.app" / "config.json"), user_file);
  EXPECT_EQ(mode(fresh.path() / "config" / "com.talvex.app" / "config.json.lock"), user_file);
  ::umask(old_mask);
}
#endif

TEST_F(ConfigStore, OldRecordIsMigratedAndWrittenBack) {
  put(file, OLD_FILE);
  EXPECT_EQ(load_app_config(app), old_file_migrated());
  EXPECT_EQ(slurp(file), config_to_file_form(old_file_migrated()));  // "dropped" is gone
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));

  // Loading again reads the migrated file and leaves it alone.
  fs::file_time_type written = fs::last_write_time(file);
  EXPECT_EQ(load_app_config(app), old_file_migrated());
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(ConfigStore, MigrationMovesOnlyTheExactOldReminderHotkey) {
  struct Case {
    std::string_view file;
    Hotkey loaded;
    bool rewritten;
  } cases[] = {
      {R"({"version": 0, "reminderHotkey": {"mods": ["super", "alt"], "code": "KeyR"}})",
       default_reminder_hotkey(), true},
      {R"({"reminderHotkey": {"mods": ["alt", "super"], "code": "KeyR"}})",
       Hotkey{{"alt", "super"}, "KeyR"}, true},
      {R"({"reminderHotkey": {"mods": ["super", "alt"], "code": "KeyT"}})",
       Hotkey{{"super", "alt"}, "KeyT"}, true},
      {R"({"reminderHotkey": {"mods": ["super", "alt", "shift"], "code": "KeyR"}})",
       Hotkey{{"super", "alt", "shift"}, "KeyR"}, true},
      {R"({"version": 2, "reminderHotkey": {"mods": ["super", "alt"], "code": "KeyR"}})",
       Hotkey{{"super", "alt"}, "KeyR"}, false},
      {R"({"version": 3})", default_reminder_hotkey(), false},
  };
  for (const Case& c : cases) {
    put(file, c.file);
    Config loaded = load_app_config(app);
    EXPECT_EQ(loaded.reminder_hotkey, c.loaded) << c.file;
    EXPECT_GE(loaded.version, 2u) << c.file;
    if (c.rewritten) {
      EXPECT_EQ(slurp(file), config_to_file_form(loaded)) << c.file;
    } else {
      EXPECT_EQ(slurp(file), c.file);
    }
  }
}

TEST_F(ConfigStore, ArrayFileIsReadAndRewrittenAsAnObject) {
  put(file, R"(["ollama", "http://127.0.0.1:11434"])");
  Config expected = defaults_with([](Config& c) {
    c.backend = Backend::Ollama;
    c.endpoint = "http://127.0.0.1:11434";
  });
  EXPECT_EQ(load_app_config(app), expected);
  EXPECT_EQ(slurp(file), config_to_file_form(expected));
}

// A stored remote endpoint is the user's to fix in the settings: loading
// keeps it, the single-field updates refuse to write it.
TEST_F(ConfigStore, RemoteEndpointInTheFileIsLoadedButNotRewrittenByUpdates) {
  put(file, R"({"endpoint": "http://remote.example:1234"})");
  Config loaded = load_app_config(app);
  EXPECT_EQ(loaded.endpoint, "http://remote.example:1234");
  EXPECT_EQ(loaded.version, 2u);
  std::string migrated = slurp(file);
  EXPECT_EQ(migrated, config_to_file_form(loaded));

  EXPECT_EQ(set_config_last_source(app, "slack").error(),
            "endpoint must be localhost: http://remote.example:1234");
  EXPECT_EQ(set_config_whatsapp_self_name(app, "Anna").error(),
            "endpoint must be localhost: http://remote.example:1234");
  EXPECT_EQ(slurp(file), migrated);

  ASSERT_TRUE(save_app_config(app, defaults_with([](Config& c) { c.model = "m"; })).ok());
  EXPECT_TRUE(set_config_last_source(app, "slack").ok());
  EXPECT_EQ(load_app_config(app).last_source, "slack");
}

TEST_F(ConfigStore, FailedMigrationWriteIsLoggedAndRetriedOnEveryLoad) {
  put(file, OLD_FILE);
  std::string old_bytes(OLD_FILE);
  std::uint64_t seq = files::TMP_SEQ.load();
  // Folders at the temporary names of the first and the third write.
  fs::create_directories(files::temporary_path(file, seq) / "x");
  fs::create_directories(files::temporary_path(file, seq + 2) / "x");

  EXPECT_EQ(load_app_config(app), old_file_migrated());
  EXPECT_EQ(slurp(file), old_bytes);

  // An update in between writes the record as read: unmigrated.
  ASSERT_TRUE(set_config_last_source(app, "whatsapp").ok());
  Config unmigrated = read_config_file(file);
  EXPECT_EQ(unmigrated.version, 1u);
  EXPECT_EQ(unmigrated.reminder_hotkey, (Hotkey{{"super", "alt"}, "KeyR"}));
  EXPECT_EQ(unmigrated.last_source, "whatsapp");

  Config again = load_app_config(app);
  EXPECT_EQ(again.version, 2u);
  EXPECT_EQ(again.reminder_hotkey, default_reminder_hotkey());
  EXPECT_EQ(again.last_source, "whatsapp");
  EXPECT_EQ(read_config_file(file), unmigrated);

  std::vector<std::string> logged = warnings();
  ASSERT_EQ(logged.size(), 2u);
  for (const std::string& message : logged) {
    EXPECT_THAT(message, StartsWith("config migration write failed (non-fatal, retried next load): "
                                    "write config: "));
  }
  // The next load that can write finishes the migration.
  EXPECT_EQ(load_app_config(app), again);
  EXPECT_EQ(read_config_file(file), again);
}

// A settings file is small; a huge one is not read whole, counts as
// damaged, and stays on disk until a write keeps it as the backup.
TEST_F(ConfigStore, FileOverOneMebibyteCountsAsDamaged) {
  auto padded_to = [](std::size_t size) {
    std::string head = R"({"model": "big", "unknown": ")";
    std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  std::string at_limit = padded_to(1 << 20);
  put(file, at_limit);
  EXPECT_EQ(load_app_config(app).model, "big");
  EXPECT_THAT(warnings(), IsEmpty());

  std::string over = padded_to((1 << 20) + 1);
  put(file, over);
  EXPECT_EQ(load_app_config(app), default_config());
  EXPECT_THAT(warnings(), ElementsAre("config corrupted (file is larger than 1048576 bytes); "
                                      "resetting to defaults"));
  EXPECT_EQ(slurp(file), over);
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));

  ASSERT_TRUE(set_config_last_source(app, "slack").ok());
  EXPECT_EQ(slurp(stored_file_backup_path(file)), over);
  EXPECT_EQ(read_config_file(file).last_source, "slack");
}

// Windows editors such as Notepad put a byte order mark in front; the file
// is still read, and written back without it.
TEST_F(ConfigStore, LeadingByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  put(file, bom + R"({"version": 2, "model": "from notepad"})");
  EXPECT_EQ(load_app_config(app).model, "from notepad");
  EXPECT_THAT(warnings(), IsEmpty());

  ASSERT_TRUE(set_config_last_source(app, "zalo").ok());
  Config expected = defaults_with([](Config& c) {
    c.model = "from notepad";
    c.last_source = "zalo";
  });
  EXPECT_EQ(slurp(file), config_to_file_form(expected));
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));

  // Only one mark is skipped, and only at the start.
  for (std::string bytes : {bom + bom + "{}", " " + bom + "{}", bom}) {
    put(file, bytes);
    std::uint64_t mark = LOG_SEQ.load();
    EXPECT_EQ(load_app_config(app), default_config());
    EXPECT_EQ(collect_log_records_after(mark).size(), 1u) << bytes.size();
    EXPECT_EQ(slurp(file), bytes);
  }
}

// ---- Saving ----

TEST_F(ConfigStore, SaveValidatesThenWritesTheRecordExactlyAsGiven) {
  Config given = defaults_with([](Config& c) {
    c.endpoint = "HTTP://LOCALHOST:1234";
    c.version = 1;
    c.last_source = "anything";
    c.reminder.time = "+7:5";
  });
  ASSERT_TRUE(save_app_config(app, given).ok());
  EXPECT_EQ(slurp(file), config_to_file_form(given));
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));

  struct Case {
    std::string endpoint;
    std::string time;
    std::string error;
  } cases[] = {
      {" http://remote.example ", "17:30", "endpoint must be localhost:  http://remote.example "},
      {"http://localhost:1@remote.example/", "17:30",
       "endpoint must be localhost: http://localhost:1@remote.example/"},
      {"http://localhost:1234", " 17:30", "invalid reminder time:  17:30"},
      {"http://remote.example", "25:00", "endpoint must be localhost: http://remote.example"},
  };
  for (const Case& c : cases) {
    Config bad = defaults_with([&](Config& config) {
      config.endpoint = c.endpoint;
      config.reminder.time = c.time;
    });
    EXPECT_EQ(save_app_config(app, bad).error(), c.error);
    EXPECT_EQ(slurp(file), config_to_file_form(given));
  }
}

// A user whose hand-edited file does not parse sees onboarding; finishing
// it must not lose the file.
TEST_F(ConfigStore, SaveKeepsADamagedFileAsBackupBeforeReplacingIt) {
  std::string damaged = R"({"theme": "Dark", "model": "hand edited"})";
  put(file, damaged);
  EXPECT_EQ(load_app_config(app), default_config());
  EXPECT_EQ(warnings().size(), 1u);

  Config onboarded = defaults_with([](Config& c) { c.onboarded = true; });
  ASSERT_TRUE(save_app_config(app, onboarded).ok());
  EXPECT_EQ(slurp(stored_file_backup_path(file)), damaged);
  EXPECT_EQ(slurp(file), config_to_file_form(onboarded));
  EXPECT_EQ(warnings().size(), 1u);  // the save itself logs nothing

  // The file reads now: the next save leaves the backup alone.
  ASSERT_TRUE(save_app_config(app, default_config()).ok());
  EXPECT_EQ(slurp(stored_file_backup_path(file)), damaged);
  EXPECT_THAT(folder_entries(), ElementsAre("config.json", "config.json.bak"));

  // A backup that cannot be made stops the save.
  put(file, damaged);
  fs::remove(stored_file_backup_path(file));
  fs::create_directories(stored_file_backup_path(file) / "occupied");
  EXPECT_THAT(save_app_config(app, onboarded).error(), StartsWith("back up config: "));
  EXPECT_EQ(slurp(file), damaged);
}

// A configuration the next start could not read is refused, not written:
// the user's settings would otherwise reset to the defaults.
TEST_F(ConfigStore, SaveRefusesAConfigurationTooLargeToReadBack) {
  Config kept = defaults_with([](Config& c) { c.model = "llama3"; });
  ASSERT_TRUE(save_app_config(app, kept).ok());
  Config huge = defaults_with([](Config& c) { c.model = std::string(CONFIG_FILE_MAX_BYTES, 'm'); });
  EXPECT_THAT(save_app_config(app, huge).error(),
              StartsWith("write config: " + std::to_string(config_to_file_form(huge).size()) +
                         " bytes is more than the 1048576 bytes"));
  EXPECT_EQ(load_app_config(app), kept);
  EXPECT_THAT(set_config_whatsapp_self_name(app, std::string(CONFIG_FILE_MAX_BYTES, 'n')).error(),
              StartsWith("write config: "));
  EXPECT_EQ(load_app_config(app), kept);
}

// ---- Single-field updates ----

TEST_F(ConfigStore, UpdatesChangeOneFieldAndKeepTheRest) {
  Config stored = defaults_with([](Config& c) {
    c.model = "m";
    c.version = 1;  // updates do not migrate
    c.reminder_hotkey = Hotkey{{"super", "alt"}, "KeyR"};
  });
  ASSERT_TRUE(save_app_config(app, stored).ok());

  ASSERT_TRUE(set_config_last_source(app, "zalo").ok());
  stored.last_source = "zalo";
  EXPECT_EQ(read_config_file(file), stored);

  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> stored;
  } cases[] = {
      {"  Anna Lê\u00a0\u3000", "Anna Lê"},
      {"Bo", "Bo"},
      {" \t\u2003 ", std::nullopt},
      {"", std::nullopt},
      {"Cy", "Cy"},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_config_whatsapp_self_name(app, c.name).ok());
    stored.whatsapp_self_name = c.stored;
    EXPECT_EQ(read_config_file(file), stored) << c.name.value_or("(none)");
  }
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

TEST_F(ConfigStore, UpdatesRefuseAStoredInvalidReminderTime) {
  put(file, R"({"version": 2, "reminder": {"enabled": true, "time": "7.30"}})");
  std::string before = slurp(file);
  EXPECT_EQ(set_config_last_source(app, "slack").error(), "invalid reminder time: 7.30");
  EXPECT_EQ(set_config_whatsapp_self_name(app, std::nullopt).error(),
            "invalid reminder time: 7.30");
  EXPECT_EQ(slurp(file), before);
}

// Writing the defaults over something that cannot be kept as the backup
// would throw it away: nothing is written.
TEST_F(ConfigStore, UpdatesFailWithoutWritingWhenTheFileCannotBeKept) {
  fs::create_directories(file / "inside");
  EXPECT_EQ(set_config_last_source(app, "slack").error(), "back up config: not a regular file");
  EXPECT_EQ(set_config_whatsapp_self_name(app, "Anna").error(),
            "back up config: not a regular file");
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
  EXPECT_TRUE(fs::is_directory(file / "inside"));
}

TEST_F(ConfigStore, UpdatesKeepADamagedFileAsBackupBeforeReplacingIt) {
  for (std::string bytes : {R"({"theme": "Dark", "model": "my model"})", "{\"model\": 1", ""}) {
    fs::remove_all(folder);
    put(file, bytes);
    std::uint64_t mark = LOG_SEQ.load();
    ASSERT_TRUE(set_config_last_source(app, "slack").ok());
    EXPECT_EQ(slurp(stored_file_backup_path(file)), bytes);
    Config expected = defaults_with([](Config& x) { x.last_source = "slack"; });
    EXPECT_EQ(slurp(file), config_to_file_form(expected));
    EXPECT_EQ(collect_log_records_after(mark).size(), 1u);

    // The file reads now, so the next update leaves the backup alone.
    ASSERT_TRUE(set_config_whatsapp_self_name(app, "Anna").ok());
    EXPECT_EQ(slurp(stored_file_backup_path(file)), bytes);
    EXPECT_EQ(read_config_file(file).whatsapp_self_name, "Anna");
    EXPECT_THAT(folder_entries(), ElementsAre("config.json", "config.json.bak"));
  }
}

TEST_F(ConfigStore, UpdateWritesNothingWhenTheBackupFails) {
  std::string damaged = R"({"theme": "Dark"})";
  put(file, damaged);
  fs::create_directories(stored_file_backup_path(file) / "occupied");
  EXPECT_THAT(set_config_last_source(app, "slack").error(), StartsWith("back up config: "));
  EXPECT_EQ(slurp(file), damaged);
  EXPECT_THAT(folder_entries(), ElementsAre("config.json", "config.json.bak"));
}

// ---- Structural write failures (the tests may run as root, so permissions
// cannot be relied on to fail) ----

TEST_F(ConfigStore, AFileWhereTheFolderShouldBeFailsFolderCreation) {
  put(folder, "not a folder");
  EXPECT_THAT(save_app_config(app, default_config()).error(), StartsWith("create config dir: "));
  EXPECT_THAT(set_config_last_source(app, "slack").error(), StartsWith("create config dir: "));
  EXPECT_EQ(load_app_config(app), default_config());
  EXPECT_EQ(slurp(folder), "not a folder");
}

TEST_F(ConfigStore, AFolderAtTheTemporaryPathFailsTheWrite) {
  Config stored = defaults_with([](Config& c) { c.model = "kept"; });
  ASSERT_TRUE(save_app_config(app, stored).ok());
  fs::path temporary = next_temporary();
  fs::create_directories(temporary / "x");

  EXPECT_THAT(save_app_config(app, default_config()).error(), StartsWith("write config: "));
  EXPECT_EQ(read_config_file(file), stored);
  EXPECT_TRUE(fs::exists(temporary / "x"));  // not ours to remove
}

// It cannot be kept as the backup, so it is not replaced.
TEST_F(ConfigStore, ANonEmptyFolderNamedConfigJsonFailsTheSaveAndLeavesNoTemporary) {
  fs::create_directories(file / "inside");
  EXPECT_EQ(save_app_config(app, default_config()).error(), "back up config: not a regular file");
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
  EXPECT_TRUE(fs::exists(file / "inside"));
}

// ---- Concurrency ----

// Each round both threads update at once; both changes must be in the file.
TEST_F(ConfigStore, ConcurrentUpdatesLoseNothing) {
  constexpr int ROUNDS = 40;
  talvex::testing::Rendezvous sync(2);
  std::vector<std::string> lost;
  std::thread names([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      sync.arrive_and_wait();
      EXPECT_TRUE(set_config_whatsapp_self_name(app, fmt::format("name {}", i)).ok());
      sync.arrive_and_wait();
      sync.arrive_and_wait();  // the other thread checks the file
    }
  });
  for (int i = 0; i < ROUNDS; ++i) {
    sync.arrive_and_wait();
    EXPECT_TRUE(set_config_last_source(app, fmt::format("source {}", i)).ok());
    sync.arrive_and_wait();
    Config now = load_app_config(app);
    if (now.last_source != fmt::format("source {}", i) ||
        now.whatsapp_self_name != fmt::format("name {}", i)) {
      lost.push_back(fmt::format("round {}: {} / {}", i, now.last_source.value_or("-"),
                                 now.whatsapp_self_name.value_or("-")));
    }
    sync.arrive_and_wait();
  }
  names.join();
  EXPECT_THAT(lost, IsEmpty());
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

TEST_F(ConfigStore, WarningsAreLoggedAfterTheLockIsReleased) {
  if (!probe_installed) GTEST_SKIP() << "another logger was installed first in this process";
  int before = records_logged_under_lock.load();
  put(file, R"({"theme": "Dark"})");
  EXPECT_EQ(load_app_config(app), default_config());  // corrupted
  put(file, R"({"theme": "Darker"})");
  EXPECT_TRUE(set_config_last_source(app, "slack").ok());  // corrupted, then backed up

  put(file, OLD_FILE);
  fs::create_directories(next_temporary() / "x");
  load_app_config(app);  // migration write fails

  EXPECT_EQ(warnings().size(), 3u);
  EXPECT_EQ(records_logged_under_lock.load(), before);
}

// Another running instance holds the lock beside config.json (the test
// stands in for it with an open of its own): every operation waits for it,
// then works on what that instance wrote.
TEST_F(ConfigStore, OperationsWaitForAnotherInstanceHoldingTheFileLock) {
  if (!testing::lock_waiters_visible()) GTEST_SKIP() << "no /proc/locks here";
  Config theirs = defaults_with([](Config& c) { c.model = "theirs"; });
  struct Case {
    std::string_view name;
    std::string_view before;  // the file before the other instance writes
    std::function<void(const platform::AppHandle&)> operation;
    Config after;  // the file afterwards
  } cases[] = {
      {"last source", R"({"model": "first", "version": 2})",
       [](const platform::AppHandle& a) { ASSERT_TRUE(set_config_last_source(a, "slack").ok()); },
       defaults_with([](Config& c) {
         c.model = "theirs";
         c.last_source = "slack";
       })},
      {"own name", R"({"model": "first", "version": 2})",
       [](const platform::AppHandle& a) {
         ASSERT_TRUE(set_config_whatsapp_self_name(a, "Anna").ok());
       },
       defaults_with([](Config& c) {
         c.model = "theirs";
         c.whatsapp_self_name = "Anna";
       })},
      // The save comes last, so its record is what stays.
      {"save", R"({"model": "first", "version": 2})",
       [](const platform::AppHandle& a) {
         ASSERT_TRUE(save_app_config(a, defaults_with([](Config& c) { c.model = "mine"; })).ok());
       },
       defaults_with([](Config& c) { c.model = "mine"; })},
      // The load reads what the other instance wrote, so it migrates nothing.
      {"load", OLD_FILE,
       [&](const platform::AppHandle& a) {
         EXPECT_EQ(config_to_file_form(load_app_config(a)), config_to_file_form(theirs));
       },
       theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file, c.before);
    Result<platform::FileLock> other = platform::FileLock::acquire(stored_file_lock_path(file));
    ASSERT_TRUE(other.ok());

    std::atomic<bool> done{false};
    std::thread operation([&] {
      c.operation(app);
      done = true;
    });
    EXPECT_TRUE(testing::wait_for_lock_waiter(stored_file_lock_path(file),
                                              [&] { return done.load(); }));
    ASSERT_TRUE(write_config_file(file, theirs).ok());
    { platform::FileLock released = std::move(other).value(); }
    operation.join();
    EXPECT_EQ(slurp(file), config_to_file_form(c.after));
  }
  EXPECT_THAT(folder_entries(), ElementsAre("config.json"));
}

// The lock only guards; an operation that cannot have it goes on without.
TEST_F(ConfigStore, ALockFileThatCannotBeOpenedFailsNothing) {
  fs::create_directories(stored_file_lock_path(file) / "occupied");
  put(file, OLD_FILE);
  EXPECT_EQ(load_app_config(app), old_file_migrated());
  EXPECT_TRUE(set_config_last_source(app, "slack").ok());
  EXPECT_TRUE(save_app_config(app, default_config()).ok());
  EXPECT_EQ(read_config_file(file), default_config());
}

}  // namespace
}  // namespace talvex
