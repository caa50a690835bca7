// Records of earlier formats: migrated on load and written back, and what
// happens when the write back fails.
#include "config_store_fixture.hpp"

namespace talvex::config_store_test {
namespace {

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

}  // namespace
}  // namespace talvex::config_store_test
