#include "reminders/action_items_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "shell/app_log.hpp"
#include "base/json_file_store.hpp"
#include "base/unicode.hpp"
#include "platform/fake/shell.hpp"
#include "os/file_lock.hpp"
#include "support/killed_saves.hpp"
#include "support/lock_waiters.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
using platform::ShellOp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::string_view CHANGED = "action-items-changed null";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

ActionItem item(std::uint64_t id, std::string description) {
  ActionItem out;
  out.id = id;
  out.description = std::move(description);
  out.source = "whatsapp:Mẹ";
  out.detected_at = 1'710'072'000;
  return out;
}

class ActionItemsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    install_app_logger();
    log_mark_ = LOG_SEQ.load();
  }

  // "LEVEL target: message" of the records logged since the test began.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(log_mark_)) {
      if (r.target == ACTION_ITEMS_LOG_TARGET || r.target == REMINDER_LOOP_LOG_TARGET) {
        out.push_back(r.level + " " + r.target + ": " + r.msg);
      }
    }
    return out;
  }

  // The names beside the file; the lock file stays by design.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name != "action_items.json.lock") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir root;
  platform::FakeShell shell;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path()), shell};
  fs::path folder = root.path() / "com.talvex.app";
  fs::path file = folder / "action_items.json";
  std::uint64_t log_mark_ = 0;
};

TEST_F(ActionItemsFile, PathIsBesideTheConfiguration) {
  Result<fs::path> path = action_items_path(app);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, file);

  platform::AppHandle lost(os::AppDirs::unknown(), shell);
  Result<fs::path> none = action_items_path(lost);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no config dir: unknown path");
  EXPECT_THAT(load_action_items(lost), IsEmpty());
  Status saved = save_action_items(lost, {item(1, "x")});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "no config dir: unknown path");
  EXPECT_THAT(records(), IsEmpty());
}

TEST_F(ActionItemsFile, SaveWritesThePrettyFormAndLoadReadsItBack) {
  ASSERT_TRUE(save_action_items(app, {}));
  EXPECT_EQ(slurp(file), "[]");
  EXPECT_THAT(load_action_items(app), IsEmpty());

  std::vector<ActionItem> items = {item(3, "Gọi lại"), item(7, "Pay")};
  items[1].defer_until_day = 738'956;
  ASSERT_TRUE(save_action_items(app, items));
  EXPECT_EQ(slurp(file), action_items_to_file_form(items));
  EXPECT_THAT(slurp(file), StartsWith("[\n  {\n    \"id\": 3,\n    \"description\": \"Gọi lại\""));
  EXPECT_EQ(load_action_items(app), items);
  // Nothing but the file itself: the temporary was renamed over it.
  EXPECT_THAT(folder_entries(), ElementsAre("action_items.json"));
  EXPECT_THAT(records(), IsEmpty());
}

TEST_F(ActionItemsFile, AMissingFileLoadsEmptyAndSilently) {
  EXPECT_THAT(load_action_items(app), IsEmpty());
  EXPECT_FALSE(fs::exists(folder));  // loading creates nothing
  EXPECT_THAT(records(), IsEmpty());
}

// There, but not readable as text, or not a file at all: damaged like
// content that does not parse, and kept before a save replaces it.
TEST_F(ActionItemsFile, AFileThatCannotBeReadAsTextIsDamagedAndKept) {
  const std::string latin1 = "[{\"id\":1,\"description\":\"caf\xe9\"}]";
  put(file, latin1);
  EXPECT_THAT(load_action_items(app), IsEmpty());
  EXPECT_THAT(records(), ElementsAre("WARN talvex_lib::action_items: action items corrupted (stream "
                                     "did not contain valid UTF-8); resetting to empty list"));
  ASSERT_TRUE(save_action_items(app, {item(1, "x")}));
  EXPECT_EQ(slurp(stored_file_backup_path(file)), latin1);

  fs::remove(file);
  fs::create_directories(file / "inside");  // a folder where the file should be
  log_mark_ = LOG_SEQ.load();
  EXPECT_THAT(load_action_items(app), IsEmpty());
  EXPECT_THAT(records(), ElementsAre("WARN talvex_lib::action_items: action items corrupted (not a "
                                     "regular file); resetting to empty list"));
  EXPECT_EQ(save_action_items(app, {item(1, "x")}).error(),
            "back up action items: not a regular file");
  EXPECT_TRUE(fs::is_directory(file / "inside"));
}

TEST_F(ActionItemsFile, ALeadingByteOrderMarkIsSkipped) {
  std::vector<ActionItem> items = {item(2, "Notepad")};
  put(file, "\xEF\xBB\xBF" + action_items_to_file_form(items));
  EXPECT_EQ(load_action_items(app), items);
  EXPECT_THAT(records(), IsEmpty());
  // Written back without one.
  ASSERT_TRUE(save_action_items(app, items));
  EXPECT_EQ(slurp(file), action_items_to_file_form(items));
}

TEST_F(ActionItemsFile, UnknownKeysAreReadPastAndNotWrittenBack) {
  put(file, R"([{"id":5,"note":{"from":"a later version"},"description":"d","source":"s",)"
            R"("assigner":"","detectedAt":0,"status":"pending","deferredCount":0}])");
  ActionItemStore store(load_action_items(app));
  EXPECT_THAT(records(), IsEmpty());
  ASSERT_TRUE(save_action_item_store(app, store));
  EXPECT_EQ(slurp(file), action_items_to_file_form(snapshot_action_items(store)));
  EXPECT_EQ(slurp(file).find("note"), std::string::npos);
  EXPECT_FALSE(fs::exists(stored_file_backup_path(file)));
}

TEST_F(ActionItemsFile, DamagedContentLoadsEmptyWithAWarningAndIsKeptAsBackup) {
  // One item without `deferredCount` among good ones.
  const std::string damaged =
      "[\n  [1, \"a\", \"s\", \"\", \"\", 0, \"pending\", 0],\n"
      "  {\"id\": 2, \"description\": \"b\", \"source\": \"s\", \"assigner\": \"\",\n"
      "   \"detectedAt\": 0, \"status\": \"done\"}\n]";
  put(file, damaged);
  EXPECT_THAT(load_action_items(app), IsEmpty());
  EXPECT_THAT(records(),
              ElementsAre("WARN talvex_lib::action_items: action items corrupted (missing field "
                          "`deferredCount` at line 3 column 3); resetting to empty list"));
  EXPECT_EQ(slurp(file), damaged);  // untouched by the load

  ActionItemStore store(load_action_items(app));
  ASSERT_EQ(add_action_item(store, "new", "s", "", "", 0), 1u);
  ASSERT_TRUE(save_action_item_store(app, store));
  EXPECT_EQ(slurp(stored_file_backup_path(file)), damaged);
  EXPECT_EQ(slurp(file), action_items_to_file_form(snapshot_action_items(store)));

  // Later saves replace a sound file: the backup stays the damaged one.
  ASSERT_EQ(add_action_item(store, "newer", "s", "", "", 0), 2u);
  ASSERT_TRUE(save_action_item_store(app, store));
  EXPECT_EQ(slurp(stored_file_backup_path(file)), damaged);
  EXPECT_THAT(folder_entries(), ElementsAre("action_items.json", "action_items.json.bak"));
}

TEST_F(ActionItemsFile, HugeOrDeepFilesLoadEmptyWithoutHarm) {
  struct Case {
    std::string name;
    std::string content;
    std::uintmax_t size;  // zeros after the content up to it (sparse: no disk)
    std::string reason;
  };
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string wide_unknown = "[{\"junk\":\"" + std::string(900'000, 'x') + "\",\"id\":1}]";
  const std::vector<Case> cases = {
      {"over 64 MiB", "[", ACTION_ITEMS_FILE_MAX_BYTES + 1, "file is larger than 67108864 bytes"},
      {"deep", deep, deep.size(), "recursion limit exceeded at line 1 column 129"},
      {"unknown key", wide_unknown, wide_unknown.size(),
       "missing field `description` at line 1 column 2"},
  };
  for (const Case& c : cases) {
    put(file, c.content);
    fs::resize_file(file, c.size);
    log_mark_ = LOG_SEQ.load();
    EXPECT_THAT(load_action_items(app), IsEmpty()) << c.name;
    EXPECT_THAT(records(), ElementsAre("WARN talvex_lib::action_items: action items corrupted (" +
                                       c.reason + "); resetting to empty list"))
        << c.name;
    ASSERT_TRUE(save_action_items(app, {item(1, "x")})) << c.name;
    const fs::path backup = stored_file_backup_path(file);
    EXPECT_EQ(fs::file_size(backup), c.size) << c.name;
    if (c.size == c.content.size()) {
      EXPECT_TRUE(slurp(backup) == c.content) << c.name;
    }
  }
}

// Completed items are kept, so the list only grows; it once stopped saving
// for good at 1 MiB (about 2,300 such items). Far more save and load back.
TEST_F(ActionItemsFile, FiftyThousandLongItemsSaveAndLoadBack) {
  std::vector<ActionItem> items;
  items.reserve(50'000);
  // 200 characters, most of them two or three bytes long.
  std::string description;
  while (unicode::code_point_count(description) < 190) description += "Gửi báo cáo ";
  while (unicode::code_point_count(description) < 200) description += "x";
  for (std::uint64_t id = 1; id <= 50'000; ++id) {
    ActionItem next = item(id, description);
    next.assigner = "Nguyễn Văn A";
    next.deadline = "thứ Sáu 17:00";
    next.status = id % 3 == 0 ? ActionItemStatus::Done : ActionItemStatus::Pending;
    items.push_back(std::move(next));
  }
  ActionItemStore store(items);
  ASSERT_TRUE(save_items_and_emit_changed(app, store));
  EXPECT_GT(fs::file_size(file), std::uintmax_t{1} << 20);
  EXPECT_EQ(load_action_items(app), items);
  EXPECT_THAT(records(), IsEmpty());
}

TEST_F(ActionItemsFile, IdsOutOfRangeDamageTheFile) {
  put(file, R"([{"id":18446744073709551616,"description":"x","source":"s","assigner":"",)"
            R"("detectedAt":1,"status":"pending","deferredCount":0}])");
  EXPECT_THAT(load_action_items(app), IsEmpty());
  ASSERT_EQ(records().size(), 1u);
  EXPECT_THAT(records()[0], ::testing::HasSubstr("invalid value"));

  // The largest id reads, and the store refuses to give any id after it.
  std::vector<ActionItem> last = {item(18446744073709551615u, "last")};
  put(file, action_items_to_file_form(last));
  ActionItemStore store(load_action_items(app));
  EXPECT_EQ(snapshot_action_items(store), last);
  EXPECT_EQ(add_action_item(store, "one more", "s", "", "", 0), std::nullopt);
}

TEST_F(ActionItemsFile, SaveFailuresNameTheirStepAndKeepTheFile) {
  ActionItemStore store({item(1, "kept")});
  ASSERT_TRUE(save_action_item_store(app, store));
  const std::string before = slurp(file);
  ASSERT_EQ(add_action_item(store, "changed", "s", "", "", 0), 2u);

  // A folder at the temporary name: the write fails.
  fs::create_directory(folder / "action_items.json.tmp");
  Status saved = save_action_item_store(app, store);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), StartsWith("write action items: "));
  EXPECT_GT(saved.error().size(), std::string_view("write action items: ").size());
  EXPECT_EQ(slurp(file), before);
  fs::remove(folder / "action_items.json.tmp");

  // A folder where the file is: it cannot be kept as the backup, so
  // nothing is written.
  fs::remove(file);
  fs::create_directories(file / "inside");
  saved = save_action_item_store(app, store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "back up action items: not a regular file");
  EXPECT_TRUE(fs::is_directory(file / "inside"));

  // A plain file where the folder should be: the folder cannot be made.
  testing::TempDir other;
  put(other.path() / "com.talvex.app", "not a folder");
  platform::AppHandle blocked(os::AppDirs::rooted_at(other.path()), shell);
  saved = save_action_item_store(blocked, store);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), StartsWith("create config dir: "));

  // The store kept every change.
  EXPECT_EQ(snapshot_action_items(store).size(), 2u);
}

TEST_F(ActionItemsFile, PersistLogsAFailedSaveAndAnnouncesEitherWay) {
  ActionItemStore store({item(1, "a")});
  persist_action_items(app, store);
  EXPECT_EQ(load_action_items(app), snapshot_action_items(store));
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre(CHANGED));
  EXPECT_THAT(records(), IsEmpty());

  fs::remove(file);
  fs::create_directories(file / "inside");
  shell.clear_calls();
  shell.inject_failure(ShellOp::emit_all, "page gone");
  persist_action_items(app, store);
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre(CHANGED));
  ASSERT_EQ(records().size(), 1u);
  EXPECT_THAT(records()[0],
              StartsWith("ERROR talvex_lib::reminder_loop: [reminder] persist failed: "
                         "back up action items: not a regular file"));
}

TEST_F(ActionItemsFile, SaveAndEmitAnnouncesOnlyASavedChange) {
  ActionItemStore store({item(1, "a")});
  ASSERT_TRUE(save_items_and_emit_changed(app, store));
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre(CHANGED));

  // The emit fails after the save: its text is the answer.
  ASSERT_TRUE(set_action_item_status(store, 1, ActionItemStatus::Done));
  shell.inject_failure(ShellOp::emit_all, "page gone", std::nullopt, 0, 1);
  Status answered = save_items_and_emit_changed(app, store);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "page gone");
  EXPECT_EQ(load_action_items(app), snapshot_action_items(store));

  // The save fails: its text, and no event.
  fs::remove(file);
  fs::create_directories(file / "inside");
  shell.clear_calls();
  answered = save_items_and_emit_changed(app, store);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "back up action items: not a regular file");
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), IsEmpty());
  // Shown to the user by the page that asked, and logged too.
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0],
            "ERROR talvex_lib::action_items: saving the action items failed: " + answered.error());
}

// While saves fail every change lives in memory only: the store keeps the
// last save's error (whoever saved) for the reminders window, until a save
// succeeds.
TEST_F(ActionItemsFile, TheStoreKeepsHowItsLastSaveEnded) {
  ActionItemStore store({item(1, "a")});
  EXPECT_EQ(action_items_save_failure(store), std::nullopt);
  ASSERT_TRUE(save_action_item_store(app, store));
  EXPECT_EQ(action_items_save_failure(store), std::nullopt);

  fs::remove(file);
  fs::create_directories(file / "inside");
  persist_action_items(app, store);  // the reminder loop's save
  EXPECT_EQ(action_items_save_failure(store), "back up action items: not a regular file");
  EXPECT_FALSE(save_items_and_emit_changed(app, store));  // a command's
  EXPECT_EQ(action_items_save_failure(store), "back up action items: not a regular file");

  fs::remove_all(file);
  ASSERT_TRUE(save_items_and_emit_changed(app, store));
  EXPECT_EQ(action_items_save_failure(store), std::nullopt);

  platform::AppHandle lost(os::AppDirs::unknown(), shell);
  EXPECT_FALSE(save_action_item_store(lost, store));
  EXPECT_EQ(action_items_save_failure(store), "no config dir: unknown path");
}

#ifndef _WIN32
TEST_F(ActionItemsFile, TheListIsTheUsersAlone) {
  const mode_t old_mask = ::umask(022);
  // The temporary a killed save of an older version left, readable to all.
  put(folder / "action_items.json.tmp", "[");
  fs::permissions(folder / "action_items.json.tmp",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(save_action_items(app, {item(1, "a")}));
  const fs::perms user_file = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, user_file);
  EXPECT_EQ(fs::status(stored_file_lock_path(file)).permissions() & fs::perms::mask, user_file);

  testing::TempDir fresh;
  platform::AppHandle new_user(os::AppDirs::rooted_at(fresh.path()), shell);
  ASSERT_TRUE(save_action_items(new_user, {item(1, "a")}));
  EXPECT_EQ(fs::status(fresh.path() / "com.talvex.app").permissions() & fs::perms::mask,
            fs::perms::owner_all);
  EXPECT_EQ(fs::status(fresh.path() / "com.talvex.app" / "action_items.json").permissions() &
                fs::perms::mask,
            user_file);
  ::umask(old_mask);
}
#endif

// A save holds the save lock from before its snapshot: while it waits for
// the other instance's file lock, the store stays free for other threads,
// another save cannot start, and what it writes includes changes made
// meanwhile.
TEST_F(ActionItemsFile, SaveLockComesBeforeTheStoreLockAndTheSnapshot) {
  if (!testing::lock_waiters_visible()) GTEST_SKIP() << "no /proc/locks here";
  ActionItemStore store({item(1, "a")});
  ASSERT_TRUE(save_action_item_store(app, store));
  fs::path lock_file = stored_file_lock_path(file);

  Result<os::FileLock> other_instance = os::FileLock::acquire(lock_file);
  ASSERT_TRUE(other_instance);
  std::atomic<bool> done{false};
  std::thread saver([&] {
    persist_action_items(app, store);
    done = true;
  });
  ASSERT_TRUE(testing::wait_for_lock_waiter(lock_file, [&] { return done.load(); }));

  EXPECT_FALSE(ACTION_ITEMS_SAVE_LOCK.try_lock());
  ASSERT_EQ(add_action_item(store, "added while the save waits", "s", "", "", 0), 2u);
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), IsEmpty());

  other_instance = fail(std::string("released"));
  saver.join();
  EXPECT_EQ(load_action_items(app), snapshot_action_items(store));
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre(CHANGED));
}

TEST_F(ActionItemsFile, ConcurrentSavesEndWithTheLatestList) {
  ActionItemStore store;
  auto work = [&](std::string prefix) {
    for (int n = 0; n < 40; ++n) {
      std::optional<std::uint64_t> id =
          add_action_item(store, prefix + std::to_string(n), "s", "", "", 0);
      ASSERT_TRUE(id);
      if (n % 3 == 0) (void)defer_action_item(store, *id, 738'955);
      ASSERT_TRUE(save_items_and_emit_changed(app, store));
    }
  };
  std::thread a(work, "a");
  std::thread b(work, "b");
  a.join();
  b.join();
  EXPECT_EQ(snapshot_action_items(store).size(), 80u);
  EXPECT_EQ(load_action_items(app), snapshot_action_items(store));
  EXPECT_EQ(shell.calls_of(ShellOp::emit_all).size(), 80u);
  EXPECT_THAT(folder_entries(), ElementsAre("action_items.json"));
}

// A writer killed at any moment of a save leaves the old list or the new
// one, never a mix, and beside it at most the one temporary file. (The
// harness bench/action_items_kill_bench runs a thousand rounds.)
TEST_F(ActionItemsFile, AKilledSaveLeavesTheOldOrTheNewList) {
#ifndef _WIN32
  std::vector<ActionItem> old_items = {item(1, "old")};
  std::vector<ActionItem> new_items = {item(1, "new"), item(2, std::string(20'000, 'n'))};
  ASSERT_TRUE(save_action_items(app, old_items));
  testing::KilledSaveSetup setup{
      .file = file,
      .old_form = action_items_to_file_form(old_items),
      .new_form = action_items_to_file_form(new_items),
      .allowed = {"action_items.json", "action_items.json.tmp", "action_items.json.lock"},
      .save = [&](bool fresh) { return save_action_items(app, fresh ? new_items : old_items).ok(); },
  };
  testing::KilledSaves seen = testing::kill_during_saves(setup, 100);
  EXPECT_EQ(seen.problem, "");
  // Both outcomes happen, or the kills never landed inside a save.
  EXPECT_GT(seen.old_seen, 0);
  EXPECT_GT(seen.new_seen, 0);
  std::vector<ActionItem> loaded = load_action_items(app);
  EXPECT_TRUE(loaded == old_items || loaded == new_items);
#else
  static_assert(!testing::killed_saves_available());
  GTEST_SKIP() << "the kill harness forks";
#endif
}

}  // namespace
}  // namespace talvex
