// What stands at the store's paths: a FIFO, a link, the temporaries of
// killed saves, files and folders where the other should be; and the
// modes the store leaves.
#include "config_store_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "support/fifo.hpp"
#include "support/killed_saves.hpp"

namespace talvex::config_store_test {
namespace {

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
  platform::AppHandle new_user{os::AppDirs::rooted_at(fresh.path() / "config")};
  ASSERT_TRUE(save_app_config(new_user, default_config()).ok());
  EXPECT_EQ(mode(fresh.path() / "config"), fs::perms::owner_all);
  EXPECT_EQ(mode(fresh.path() / "config" / "com.talvex.app"), fs::perms::owner_all);
  EXPECT_EQ(mode(fresh.path() / "config" / "com.talvex.app" / "config.json"), user_file);
  EXPECT_EQ(mode(fresh.path() / "config" / "com.talvex.app" / "config.json.lock"), user_file);
  ::umask(old_mask);
}
#endif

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

}  // namespace
}  // namespace talvex::config_store_test
