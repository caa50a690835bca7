#include "base/json_file_store.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app_log.hpp"
#include "base/files.hpp"
#include "support/fifo.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A record of its own, so that nothing here leans on the configuration.
struct Counter {
  int value = 0;
  bool operator==(const Counter&) const = default;
};

Counter no_count() { return {}; }

Result<Counter> parse_counter(std::string_view text) {
  Counter counter;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), counter.value);
  if (error != std::errc() || end != text.data() + text.size()) return fail("not a count");
  return counter;
}

std::string counter_form(const Counter& counter) { return std::to_string(counter.value); }

constexpr std::string_view TARGET = "talvex_lib::counter";

const StoredFileKind<Counter> COUNTER_FILE{
    .log_target = TARGET,
    .corrupted_warning = "counter corrupted ({}); starting from zero",
    .noun = "counter",
    .defaults = &no_count,
    .parse = &parse_counter,
    .to_file_form = &counter_form,
    .max_bytes = 16,
};

using testing::put;
using testing::slurp;

class StoredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    install_app_logger();
    mark_ = LOG_SEQ.load();
  }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(mark_)) {
      if (r.target == TARGET && r.level == "WARN") out.push_back(r.msg);
    }
    return out;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir;
  fs::path file = dir.path() / "counter.json";
  std::mutex lock;
  std::uint64_t mark_ = 0;
};

TEST_F(StoredFile, ReadsEachStateOfTheFile) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::function<void()> make;
    StoredState state;
    int value;
    std::string reason;  // a prefix
  } cases[] = {
      {"missing", [] {}, StoredState::Missing, 0, ""},
      // Present but no record: damaged, whatever the reason.
      {"a folder", [&] { fs::create_directories(file / "inside"); }, StoredState::Damaged, 0,
       "not a regular file"},
      {"not UTF-8", [&] { put(file, "4\xff"); }, StoredState::Damaged, 0,
       "stream did not contain valid UTF-8"},
      {"not a record", [&] { put(file, "four"); }, StoredState::Damaged, 0, "not a count"},
      {"a mark alone", [&] { put(file, bom); }, StoredState::Damaged, 0, "not a count"},
      {"a record", [&] { put(file, "42"); }, StoredState::Read, 42, ""},
      {"a record after a mark", [&] { put(file, bom + "42"); }, StoredState::Read, 42, ""},
      {"at the limit", [&] { put(file, std::string(15, '0') + "7"); }, StoredState::Read, 7, ""},
      {"over the limit", [&] { put(file, std::string(16, '0') + "7"); }, StoredState::Damaged, 0,
       "file is larger than 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    c.make();
    StoredRecord<Counter> found = inspect_stored_file(COUNTER_FILE, file);
    EXPECT_EQ(found.state, c.state);
    EXPECT_EQ(found.record.value, c.value);
    EXPECT_THAT(found.reason, StartsWith(c.reason));

    std::uint64_t before = LOG_SEQ.load();
    EXPECT_EQ(read_stored_file(COUNTER_FILE, file).value, c.value);
    std::vector<LogRecord> logged = collect_log_records_after(before);
    if (c.state == StoredState::Damaged) {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].msg, "counter corrupted (" + found.reason + "); starting from zero");
    } else {
      EXPECT_THAT(logged, IsEmpty());
    }
  }
}

TEST_F(StoredFile, AVisitKeepsDamagedContentBeforeTheFirstWriteReplacesIt) {
  using Visit = StoredFileVisit<Counter>;
  put(file, "four");
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    StoredRecord<Counter> found = visit.read();
    EXPECT_EQ(found.state, StoredState::Damaged);
    ASSERT_TRUE(visit.write(Counter{1}).ok());
    ASSERT_TRUE(visit.write(Counter{2}).ok());
    EXPECT_THAT(warnings(), IsEmpty());  // held back until the visit ends
  }
  EXPECT_THAT(warnings(), ElementsAre("counter corrupted (not a count); starting from zero"));
  EXPECT_EQ(slurp(stored_file_backup_path(file)), "four");
  EXPECT_EQ(slurp(file), "2");

  // A write without a read looks at the file itself, and logs nothing.
  put(file, "five");
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    ASSERT_TRUE(visit.write(Counter{3}).ok());
  }
  EXPECT_EQ(slurp(stored_file_backup_path(file)), "five");
  EXPECT_EQ(slurp(file), "3");
  EXPECT_EQ(warnings().size(), 1u);

  // A file that reads is replaced without a backup.
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    ASSERT_TRUE(visit.write(Counter{4}).ok());
  }
  EXPECT_EQ(slurp(stored_file_backup_path(file)), "five");
  EXPECT_THAT(entries(), ElementsAre("counter.json", "counter.json.bak", "counter.json.lock"));
}

TEST_F(StoredFile, FailuresNameTheFile) {
  using Visit = StoredFileVisit<Counter>;
  // The backup's place is taken: nothing is written.
  put(file, "four");
  fs::create_directories(stored_file_backup_path(file) / "occupied");
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    visit.read();
    EXPECT_THAT(visit.write(Counter{1}).error(), StartsWith("back up counter: "));
  }
  EXPECT_EQ(slurp(file), "four");

  // The temporary's place is taken, then the file's.
  put(file, "1");
  fs::path busy = files::temporary_path(file, files::TMP_SEQ.load());
  fs::create_directories(busy / "x");
  EXPECT_THAT(write_stored_file(COUNTER_FILE, file, Counter{2}).error(),
              StartsWith("write counter: "));
  fs::remove_all(busy);
  fs::remove(file);
  fs::create_directories(file / "inside");
  EXPECT_THAT(write_stored_file(COUNTER_FILE, file, Counter{2}).error(),
              StartsWith("commit counter: "));

  // A plain file where the folder should be.
  fs::path nested = dir.path() / "plain" / "counter.json";
  put(dir.path() / "plain", "x");
  {
    Visit visit(COUNTER_FILE, nested, lock, Visit::Intent::Write);
    EXPECT_THAT(visit.write(Counter{1}).error(), StartsWith("create config dir: "));
  }
}

// A damaged file that is read again and again (config.json is read at
// every hotkey press) is reported once, until it changes.
TEST_F(StoredFile, TheSameDamageIsReportedOnceUntilTheFileChanges) {
  using Visit = StoredFileVisit<Counter>;
  auto visit_read = [&] {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Read);
    visit.read();
  };
  put(file, "four");
  for (int i = 0; i < 3; ++i) {
    read_stored_file(COUNTER_FILE, file);
    visit_read();
  }
  EXPECT_THAT(warnings(), ElementsAre("counter corrupted (not a count); starting from zero"));

  // Other content, even with the same reason, is another damage.
  put(file, "five!");
  visit_read();
  read_stored_file(COUNTER_FILE, file);
  EXPECT_EQ(warnings().size(), 2u);
  // So is the same content written again: the file changed.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  visit_read();
  EXPECT_EQ(warnings().size(), 3u);
  // Once sound, or gone, a damage is new again.
  put(file, "5");
  visit_read();
  put(file, "five!");
  visit_read();
  fs::remove(file);
  visit_read();
  put(file, "five!");
  visit_read();
  EXPECT_EQ(warnings().size(), 5u);
  visit_read();
  EXPECT_EQ(warnings().size(), 5u);
}

// Another instance that hangs with the advisory lock: a visit waits for it
// at most the kind's time; its writes then fail, its reads go on without it.
TEST_F(StoredFile, AVisitGivesUpOnAnAdvisoryLockHeldPastItsTime) {
  using Visit = StoredFileVisit<Counter>;
  StoredFileKind<Counter> patient = COUNTER_FILE;
  patient.lock_wait = std::chrono::milliseconds(40);
  const std::string timed_out =
      "lock counter: counter.json.lock is still held by another process after 40 ms";
  put(file, "7");
  Result<os::FileLock> other = os::FileLock::acquire(stored_file_lock_path(file));
  ASSERT_TRUE(other.ok());
  {
    Visit visit(patient, file, lock, Visit::Intent::Write);
    EXPECT_EQ(visit.read().record, Counter{7});
    EXPECT_EQ(visit.write(Counter{8}).error(), timed_out);
  }
  EXPECT_EQ(slurp(file), "7");
  EXPECT_THAT(warnings(), IsEmpty());
  {
    Visit visit(patient, file, lock, Visit::Intent::Read);
    EXPECT_EQ(visit.read().record, Counter{7});
  }
  EXPECT_THAT(warnings(), ElementsAre(timed_out));

  patient.lock_wait = std::chrono::seconds(3);
  other = fail(std::string("released"));
  {
    Visit visit(patient, file, lock, Visit::Intent::Write);
    ASSERT_TRUE(visit.write(Counter{8}).ok());
  }
  EXPECT_EQ(slurp(file), "8");
  EXPECT_EQ(stored_file::lock_timeout_message("config", "/x/config.json.lock",
                                              STORED_FILE_LOCK_WAIT),
            "lock config: config.json.lock is still held by another process after 5 s");
}

#ifndef _WIN32
// A FIFO where the file should be: seen at once as damaged, left as it is,
// and never replaced, since it cannot be kept as the backup.
TEST_F(StoredFile, AFifoIsDamagedAndNeverWaitedOnOrReplaced) {
  using Visit = StoredFileVisit<Counter>;
  ASSERT_TRUE(testing::make_fifo(file));
  testing::FifoGuard guard(file);
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    StoredRecord<Counter> found = visit.read();
    EXPECT_EQ(found.state, StoredState::Damaged);
    EXPECT_EQ(found.reason, "not a regular file");
    EXPECT_EQ(visit.write(Counter{1}).error(), "back up counter: not a regular file");
  }
  EXPECT_FALSE(guard.finish()) << "an open waited for the FIFO's other end";
  EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
  EXPECT_THAT(warnings(), ElementsAre("counter corrupted (not a regular file); starting from zero"));
}

// What the program stores is the user's alone, and so are the folders it
// makes for it; a file an older version left readable to all becomes the
// user's alone when it is next written.
TEST_F(StoredFile, FilesAndFoldersAreTheUsersAlone) {
  using Visit = StoredFileVisit<Counter>;
  const mode_t old_mask = ::umask(022);
  const fs::path nested = dir.path() / "config" / "app" / "counter.json";
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
  const fs::perms user_file = fs::perms::owner_read | fs::perms::owner_write;
  {
    Visit visit(COUNTER_FILE, nested, lock, Visit::Intent::Write);
    ASSERT_TRUE(visit.write(Counter{1}).ok());
  }
  EXPECT_EQ(mode(dir.path() / "config"), fs::perms::owner_all);
  EXPECT_EQ(mode(dir.path() / "config" / "app"), fs::perms::owner_all);
  EXPECT_EQ(mode(nested), user_file);
  EXPECT_EQ(mode(stored_file_lock_path(nested)), user_file);

  put(file, "four");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    ASSERT_TRUE(visit.write(Counter{2}).ok());
  }
  EXPECT_EQ(mode(file), user_file);
  EXPECT_EQ(mode(stored_file_backup_path(file)), user_file);
  // The fixed temporary a killed save of an older version left.
  StoredFileKind<Counter> fixed = COUNTER_FILE;
  fixed.temporary = files::Temporary::Fixed;
  put(dir.path() / "counter.json.tmp", "half");
  fs::permissions(dir.path() / "counter.json.tmp", fs::perms::owner_read |
                                                       fs::perms::owner_write |
                                                       fs::perms::others_read);
  ASSERT_TRUE(write_stored_file(fixed, file, Counter{3}).ok());
  EXPECT_EQ(mode(file), user_file);
  ::umask(old_mask);
}

// Bytes that are not UTF-8, or a file the user may not read, are damage
// like any other: reported, and kept before a write replaces them.
TEST_F(StoredFile, AFileThatCannotBeReadAsTextIsDamagedAndKept) {
  using Visit = StoredFileVisit<Counter>;
  put(file, "4\xe9");
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    EXPECT_EQ(visit.read().state, StoredState::Damaged);
    ASSERT_TRUE(visit.write(Counter{4}).ok());
  }
  EXPECT_EQ(slurp(stored_file_backup_path(file)), "4\xe9");
  EXPECT_EQ(slurp(file), "4");
  EXPECT_THAT(warnings(),
              ElementsAre("counter corrupted (stream did not contain valid UTF-8); starting from zero"));

  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  put(file, "5");
  fs::permissions(file, fs::perms::none);
  {
    Visit visit(COUNTER_FILE, file, lock, Visit::Intent::Write);
    StoredRecord<Counter> found = visit.read();
    EXPECT_EQ(found.state, StoredState::Damaged);
    EXPECT_THAT(visit.write(Counter{6}).error(), StartsWith("back up counter: "));
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(file), "5");
  EXPECT_EQ(warnings().size(), 2u);
}
#endif

TEST_F(StoredFile, AFormTooLargeToReadBackIsNotWritten) {
  StoredFileKind<Counter> tiny = COUNTER_FILE;
  tiny.max_bytes = 2;
  put(file, "7");
  EXPECT_EQ(write_stored_file(tiny, file, Counter{123}).error(),
            "write counter: 3 bytes is more than the 2 bytes this file may hold");
  EXPECT_EQ(slurp(file), "7");
  ASSERT_TRUE(write_stored_file(tiny, file, Counter{12}));
  EXPECT_EQ(inspect_stored_file(tiny, file).record, Counter{12});
}

TEST_F(StoredFile, AReadingVisitCreatesNoFolder) {
  fs::path nested = dir.path() / "app" / "counter.json";
  {
    StoredFileVisit<Counter> visit(COUNTER_FILE, nested, lock,
                                   StoredFileVisit<Counter>::Intent::Read);
    EXPECT_EQ(visit.read().state, StoredState::Missing);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "app"));
}

}  // namespace
}  // namespace talvex
