#include "base/files.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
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
            fs::path(fmt::format("/x/config.json.tmp.{}.7", platform::current_process_id())));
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
  ASSERT_TRUE(replace_file_via(target, temporary, "whole").ok());
  EXPECT_EQ(slurp(target), "whole");
  EXPECT_EQ(TMP_SEQ.load(), before);
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("items.json"));

  fs::create_directory(temporary);
  Result<void, WriteFailure> r = replace_file_via(target, temporary, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);
  EXPECT_TRUE(fs::is_directory(temporary));
  EXPECT_EQ(slurp(target), "whole");
}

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

// An endless file shows that nothing past the limit is read: reading it
// whole would never end.
TEST(ReadFile, StopsReadingAtTheLimit) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no endless file here";
  Result<std::string, ReadFailure> endless = read_file("/dev/zero", 1 << 20);
  ASSERT_FALSE(endless.ok());
  EXPECT_TRUE(endless.error().too_large);
}

}  // namespace
}  // namespace talvex::files
