// Saves of a whole record and the single-field updates: validated, and a
// damaged file kept as the backup before it is replaced.
#include "config_store_fixture.hpp"

namespace talvex::config_store_test {
namespace {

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

}  // namespace
}  // namespace talvex::config_store_test
