#include "base/json_file_store.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app_log.hpp"
#include "base/files.hpp"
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
      {"a folder", [&] { fs::create_directories(file / "inside"); }, StoredState::Unreadable, 0,
       ""},
      {"not UTF-8", [&] { put(file, "4\xff"); }, StoredState::Unreadable, 0,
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

TEST_F(StoredFile, AFormTooLargeToReadBackIsNotWritten) {
  StoredFileKind<Counter> tiny = COUNTER_FILE;
  tiny.max_bytes = 2;
  put(file, "7");
  EXPECT_EQ(write_stored_file(tiny, file, Counter{123}).error(),
            "write counter: 3 bytes is more than the 2 bytes a stored file may hold");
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
