// The Windows file layer on the real file system: names outside ASCII, a
// rename over a file that is there, and folders where files should be.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "os/fs.hpp"
#include "support/temp_dir.hpp"

namespace talvex::os {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names the narrow code page cannot hold: they must travel as UTF-16.
const std::filesystem::path NON_ASCII = std::filesystem::path(u8"cấu hình — 設定 🗂");

TEST(WindowsFiles, NamesOutsideAsciiWriteReadCopyAndAppend) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / NON_ASCII;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / u8"tệp.json";

  ASSERT_TRUE(write_file_through(file, "{\"a\":1}"));
  EXPECT_EQ(*read_file_prefix(file, 1024), "{\"a\":1}");
  EXPECT_EQ(*read_file_prefix(file, 3), "{\"a");

  const std::filesystem::path copy = folder / u8"bản sao.bak";
  ASSERT_TRUE(copy_file_through(file, copy));
  EXPECT_EQ(contents(copy), "{\"a\":1}");

  const std::filesystem::path log = folder / u8"nhật ký.txt";
  ASSERT_TRUE(append_to_file(log, "one\n"));
  ASSERT_TRUE(append_to_file(log, "two\n"));
  EXPECT_EQ(contents(log), "one\ntwo\n");
}

TEST(WindowsFiles, WritingEmptiesAFileThatIsLonger) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "config.json";
  ASSERT_TRUE(write_file_through(file, std::string(5000, 'x')));
  ASSERT_TRUE(write_file_through(file, "short"));
  EXPECT_EQ(contents(file), "short");
}

TEST(WindowsFiles, MoveReplacesAFileThatIsThere) {
  testing::TempDir dir;
  const std::filesystem::path target = dir.path() / NON_ASCII;
  const std::filesystem::path temporary = dir.path() / u8"tạm.tmp";
  ASSERT_TRUE(write_file_through(target, "old"));
  ASSERT_TRUE(write_file_through(temporary, "new"));

  ASSERT_TRUE(move_replacing(temporary, target));
  EXPECT_EQ(contents(target), "new");
  EXPECT_FALSE(std::filesystem::exists(temporary));

  // Nothing left to move: the system says so, and the target stays.
  Result<void, FsFailure> again = move_replacing(temporary, target);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().not_found);
  EXPECT_FALSE(again.error().reason.empty());
  EXPECT_EQ(contents(target), "new");
}

TEST(WindowsFiles, FoldersWhereFilesShouldBe) {
  testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "config.json";
  std::filesystem::create_directories(folder);
  const std::filesystem::path plain = dir.path() / "plain";
  ASSERT_TRUE(write_file_through(plain, "x"));

  struct Case {
    const char* what;
    Result<void, FsFailure> result;
    bool not_found;
  };
  auto as_void = [](Result<std::string, FsFailure> r) -> Result<void, FsFailure> {
    if (!r) return fail(r.error());
    return {};
  };
  const Case cases[] = {
      // A folder exists: it is there, it just cannot be read or written.
      {"read a folder", as_void(read_file_prefix(folder, 10)), false},
      {"write over a folder", write_file_through(folder, "x"), false},
      {"copy a folder", copy_file_through(folder, dir.path() / "copy"), false},
      {"move over a folder", move_replacing(plain, folder), false},
      // A plain file or nothing where a folder of the path should be.
      {"read below a file", as_void(read_file_prefix(plain / "x.json", 10)), true},
      {"write below a file", write_file_through(plain / "x.json", "x"), true},
      {"read a missing file", as_void(read_file_prefix(dir.path() / "missing", 10)), true},
      {"write in a missing folder", write_file_through(dir.path() / "no" / "x.json", "x"), true},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().not_found, c.not_found) << c.what << ": " << c.result.error().reason;
    // The system's own text, without the line break FormatMessageW ends it with.
    EXPECT_FALSE(c.result.error().reason.empty()) << c.what;
    EXPECT_NE(c.result.error().reason.back(), '\n') << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(contents(plain), "x");
}

}  // namespace
}  // namespace talvex::os
