#include "base/files.hpp"

#include <algorithm>
#include <fstream>
#include <functional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/process.hpp"
#include "support/fifo.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace talvex::files {
namespace {

namespace fs = std::filesystem;

using talvex::testing::slurp;

fs::path next_temporary(const fs::path& target) { return temporary_path(target, TMP_SEQ.load()); }

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, TemporaryNamesHoldTheProcessIdAndACounter) {
  EXPECT_EQ(temporary_path("/x/config.json", 7),
            fs::path(fmt::format("/x/config.json.tmp.{}.7", os::current_process_id())));
  std::uint64_t before = TMP_SEQ.load();
  testing::TempDir dir;
  ASSERT_TRUE(replace_file(dir.path() / "a", "1").ok());
  ASSERT_TRUE(replace_file(dir.path() / "a", "2").ok());
  EXPECT_EQ(TMP_SEQ.load(), before + 2);
}

TEST(ReplaceFile, WritesThroughTheTemporaryAndLeavesNoTrace) {
  testing::TempDir dir;
  fs::path target = dir.path() / "data.json";
  std::ofstream(target) << "old";
  ASSERT_TRUE(replace_file(target, "new").ok());
  EXPECT_EQ(slurp(target), "new");
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("data.json"));

  std::ofstream(dir.path() / "source") << "copied";
  ASSERT_TRUE(replace_file_with_copy(target, dir.path() / "source").ok());
  EXPECT_EQ(slurp(target), "copied");
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("data.json", "source"));
}

TEST(ReplaceFile, FailedStepsKeepTheTargetAndRemoveTheTemporary) {
  testing::TempDir dir;
  fs::path target = dir.path() / "data.json";
  std::ofstream(target) << "old";

  // The temporary's folder is a plain file: the write step fails.
  std::ofstream(dir.path() / "file") << "x";
  Result<void, WriteFailure> r = replace_file(dir.path() / "file" / "data.json", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);
  EXPECT_FALSE(r.error().reason.empty());

  // A folder sits at the temporary path: the write fails and the folder stays.
  fs::path busy = next_temporary(target);
  fs::create_directory(busy);
  r = replace_file(target, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);
  EXPECT_TRUE(fs::is_directory(busy));
  fs::remove(busy);

  // The target is a non-empty folder: the rename fails, the temporary goes.
  fs::create_directories(dir.path() / "folder" / "inside");
  fs::path tmp = next_temporary(dir.path() / "folder");
  r = replace_file(dir.path() / "folder", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Commit);
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));

  // A copy whose source is missing fails at the write and leaves nothing.
  r = replace_file_with_copy(target, dir.path() / "none");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);

  EXPECT_EQ(slurp(target), "old");
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("data.json", "file", "folder"));
}

TEST(ReplaceFile, AFixedTemporaryIsUsedAndLeftNoTrace) {
  testing::TempDir dir;
  fs::path target = dir.path() / "items.json";
  fs::path temporary = dir.path() / "items.json.tmp";
  std::uint64_t before = TMP_SEQ.load();
  // A temporary left by a killed writer is simply overwritten.
  std::ofstream(temporary) << "half a fi";
  ASSERT_TRUE(replace_file(target, "whole", Temporary::Fixed).ok());
  EXPECT_EQ(slurp(target), "whole");
  EXPECT_EQ(TMP_SEQ.load(), before);
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("items.json"));

  fs::create_directory(temporary);
  Result<void, WriteFailure> r = replace_file(target, "new", Temporary::Fixed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);
  EXPECT_TRUE(fs::is_directory(temporary));
  EXPECT_EQ(slurp(target), "whole");
}

// A pid above Linux's largest (2^22) and odd, as no Windows process id is:
// no process ever has it.
constexpr std::uint64_t NO_PROCESS = 4'194'305;

// A killed save leaves its numbered temporary, a whole copy of the file;
// the next write of the file removes those of processes that have ended.
TEST(ReplaceFile, TheNextWriteRemovesTemporariesOfEndedProcesses) {
  testing::TempDir dir;
  fs::path target = dir.path() / "data.json";
  const std::uint64_t own = os::current_process_id();
  auto named = [&](std::string name) {
    std::ofstream(dir.path() / name) << "a whole copy";
    return name;
  };
  const std::string dead = named(fmt::format("data.json.tmp.{}.3", NO_PROCESS));
  named(fmt::format("data.json.tmp.{}.17", NO_PROCESS));
  std::vector<std::string> kept = {
      named("data.json"),
      // This process may be writing through its own (a number far from the
      // next write's, which would rename it into place).
      named(fmt::format("data.json.tmp.{}.{}", own, TMP_SEQ.load() + 1'000'000)),
      // Other files' temporaries and names that are not temporaries.
      named(fmt::format("data.json.bak.tmp.{}.1", NO_PROCESS)),
      named(fmt::format("other.json.tmp.{}.1", NO_PROCESS)),
      named(fmt::format("data.json.tmp.{}.x", NO_PROCESS)),
      named(fmt::format("data.json.tmp.{}", NO_PROCESS)),
      named("data.json.tmp"),
  };
#ifndef _WIN32
  // A process that runs, though not this one.
  kept.push_back(named(fmt::format("data.json.tmp.{}.2", ::getppid())));
#endif
  // A folder at such a name is nobody's temporary.
  const std::string folder = fmt::format("data.json.tmp.{}.4", NO_PROCESS);
  fs::create_directory(dir.path() / folder);
  kept.push_back(folder);
  std::sort(kept.begin(), kept.end());

  ASSERT_TRUE(replace_file(target, "new").ok());
  EXPECT_EQ(entries(dir.path()), kept);
  EXPECT_EQ(slurp(target), "new");

  // The backup's copy cleans up after itself the same way.
  named(fmt::format("data.json.bak.tmp.{}.5", NO_PROCESS));
  ASSERT_TRUE(replace_file_with_copy(dir.path() / "data.json.bak", target).ok());
  EXPECT_FALSE(fs::exists(dir.path() / dead));
  EXPECT_FALSE(fs::exists(dir.path() / fmt::format("data.json.bak.tmp.{}.1", NO_PROCESS)));
  EXPECT_FALSE(fs::exists(dir.path() / fmt::format("data.json.bak.tmp.{}.5", NO_PROCESS)));
}

#ifndef _WIN32
// A file reached through a symbolic link is replaced where the link points,
// through a temporary beside it, and the link stays a link.
TEST(ReplaceFile, ALinkStaysALinkAndTheFileAtItsEndIsReplaced) {
  testing::TempDir dir;
  const fs::path app = dir.path() / "app";
  const fs::path elsewhere = dir.path() / "dotfiles";
  fs::create_directories(app);
  fs::create_directories(elsewhere);
  const fs::path real = elsewhere / "settings.json";
  std::ofstream(real) << "old";
  struct Case {
    std::string name;
    std::function<fs::path()> make;  // the link; the file at its end is `real`
  } cases[] = {
      {"relative", [&] {
         fs::create_symlink("../dotfiles/settings.json", app / "config.json");
         return app / "config.json";
       }},
      {"absolute", [&] {
         fs::create_symlink(real, app / "config.json");
         return app / "config.json";
       }},
      {"through a second link", [&] {
         fs::create_symlink(real, elsewhere / "current.json");
         fs::create_symlink("../dotfiles/current.json", app / "config.json");
         return app / "config.json";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(app / "config.json");
    fs::remove(elsewhere / "current.json");
    const fs::path link = c.make();
    for (Temporary temporary : {Temporary::Numbered, Temporary::Fixed}) {
      ASSERT_TRUE(replace_file(link, "new " + c.name, temporary).ok());
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(slurp(real), "new " + c.name);
    }
    std::ofstream(dir.path() / "source") << "copied";
    ASSERT_TRUE(replace_file_with_copy(link, dir.path() / "source").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real), "copied");
    EXPECT_THAT(entries(app), ::testing::ElementsAre("config.json"));
  }
  EXPECT_THAT(entries(elsewhere), ::testing::ElementsAre("current.json", "settings.json"));

  // A link to a file not there yet: the file is made where it points.
  fs::remove(real);
  fs::remove(elsewhere / "current.json");
  fs::remove(app / "config.json");
  fs::create_symlink("../dotfiles/settings.json", app / "config.json");
  ASSERT_TRUE(replace_file(app / "config.json", "first").ok());
  EXPECT_TRUE(fs::is_symlink(app / "config.json"));
  EXPECT_EQ(slurp(real), "first");

  // Links in a loop end nowhere: the write fails and changes nothing.
  fs::create_symlink("b", app / "a");
  fs::create_symlink("a", app / "b");
  Result<void, WriteFailure> loop = replace_file(app / "a", "x");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().stage, WriteStage::Write);
  EXPECT_TRUE(fs::is_symlink(app / "a"));
}
#endif

TEST(ReadFile, TellsMissingFromUnreadable) {
  testing::TempDir dir;
  Result<std::string, ReadFailure> missing = read_file(dir.path() / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found);
  Result<std::string, ReadFailure> folder = read_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(folder.error().not_found);
  std::ofstream(dir.path() / "plain") << "x";
  Result<std::string, ReadFailure> through_file = read_file(dir.path() / "plain" / "config.json");
  ASSERT_FALSE(through_file.ok());
  EXPECT_TRUE(through_file.error().not_found);
  std::ofstream(dir.path() / "f", std::ios::binary) << std::string("a\0b", 3);
  EXPECT_EQ(*read_file(dir.path() / "f"), std::string("a\0b", 3));
}

TEST(ReadFile, AFileOverTheLimitIsTooLarge) {
  testing::TempDir dir;
  fs::path file = dir.path() / "f";
  std::ofstream(file, std::ios::binary) << std::string(100'000, 'x');
  EXPECT_EQ(read_file(file, 100'000)->size(), 100'000u);
  Result<std::string, ReadFailure> over = read_file(file, 99'999);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().too_large);
  EXPECT_FALSE(over.error().not_found);
  EXPECT_EQ(over.error().reason, "file is larger than 99999 bytes");
}

// A terabyte (sparse, so it takes no disk) shows that nothing past the
// limit is read: reading it whole would not end in any test's time.
TEST(ReadFile, StopsReadingAtTheLimit) {
  testing::TempDir dir;
  fs::path huge = dir.path() / "huge";
  std::ofstream(huge) << "x";
  std::error_code ec;
  fs::resize_file(huge, std::uintmax_t{1} << 40, ec);
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  Result<std::string, ReadFailure> endless = read_file(huge, 1 << 20);
  ASSERT_FALSE(endless.ok());
  EXPECT_TRUE(endless.error().too_large);
}

#ifndef _WIN32
// A FIFO would hold a blocking open until a writer came; a device may never
// end. Neither is read: they are refused at once as no regular file.
TEST(ReadFile, RefusesWhatIsNotARegularFile) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "config.json";
  ASSERT_TRUE(testing::make_fifo(fifo));
  testing::FifoGuard guard(fifo);
  for (const fs::path& path : {fifo, fs::path("/dev/zero"), dir.path()}) {
    Result<std::string, ReadFailure> read = read_file(path, 1 << 20);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_FALSE(read.error().not_found) << path;
    EXPECT_FALSE(read.error().too_large) << path;
    EXPECT_EQ(read.error().reason, "not a regular file") << path;
  }
  EXPECT_FALSE(guard.finish()) << "an open waited for the other end of the FIFO";
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}
#endif

}  // namespace
}  // namespace talvex::files
