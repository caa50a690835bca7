#include "base/files.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace talvex::files {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReplaceFile, WritesThroughTheTemporaryAndLeavesNoTrace) {
  testing::TempDir dir;
  fs::path target = dir.path() / "data.json";
  fs::path tmp = dir.path() / "data.json.tmp";
  std::ofstream(target) << "old";
  ASSERT_TRUE(replace_file(target, tmp, "new").ok());
  EXPECT_EQ(contents(target), "new");
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(ReplaceFile, FailedStepsKeepTheTargetAndRemoveTheTemporary) {
  testing::TempDir dir;
  fs::path target = dir.path() / "data.json";
  std::ofstream(target) << "old";

  // The temporary's folder is a plain file: the write step fails.
  std::ofstream(dir.path() / "file") << "x";
  Result<void, WriteFailure> r = replace_file(target, dir.path() / "file" / "tmp", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);
  EXPECT_FALSE(r.error().reason.empty());

  // A folder sits at the temporary path: the write fails and the folder stays.
  fs::create_directory(dir.path() / "busy.tmp");
  r = replace_file(target, dir.path() / "busy.tmp", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Write);
  EXPECT_TRUE(fs::is_directory(dir.path() / "busy.tmp"));

  // The target is a non-empty folder: the rename fails, the temporary goes.
  fs::create_directories(dir.path() / "folder" / "inside");
  fs::path tmp = dir.path() / "folder.tmp";
  r = replace_file(dir.path() / "folder", tmp, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().stage, WriteStage::Commit);
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));

  EXPECT_EQ(contents(target), "old");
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

}  // namespace
}  // namespace talvex::files
