// Where the store keeps the file, and what a load makes of what it finds:
// nothing, damaged content, a file it may not read, a huge one, a byte
// order mark.
#include "config_store_fixture.hpp"

#include <unistd.h>

namespace talvex::config_store_test {
namespace {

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
  platform::AppHandle nowhere{os::AppDirs::unknown()};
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

}  // namespace
}  // namespace talvex::config_store_test
