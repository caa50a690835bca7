// The detection debug export: the block's exact form, the quoting of task
// texts, and the marker that switches it on.

#include "reminders/detect_debug.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/fake/clock.hpp"
#include "support/temp_dir.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<ai::ChatMessage> REQUEST = {{"system", "sys"}, {"user", "You are Anna.\nOutput:"}};

os::LocalTime at_local(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return {local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s}, 0};
}

TEST(DetectDebugFolder, HomeJoinedWithTheLogFolder) {
  EXPECT_EQ(detect_debug_folder(std::string("/home/anna")),
            fs::path("/home/anna/Library/Logs/com.talvex.app"));
  EXPECT_EQ(detect_debug_folder(std::nullopt), std::nullopt);
}

TEST(QuoteDebugText, EscapesWhatDoesNotPrint) {
  struct Case {
    std::string text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Gửi báo cáo", "\"Gửi báo cáo\""},
      {"say \"hi\"\nnow", "\"say \\\"hi\\\"\\nnow\""},
      {std::string("a\\b\tc\rd\0e", 9), "\"a\\\\b\\tc\\rd\\0e\""},
      {"bell\a", "\"bell\\u{7}\""},
      {"e\u0301", "\"e\\u{301}\""},  // a combining mark
      {"zw\u200bj", "\"zw\\u{200b}j\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_debug_text(c.text), c.expected) << c.text;
}

TEST(FormatDetectDebugBlock, AReplyWithTwoTasks) {
  const Result<std::string> reply = std::string("[{\"task\":\"Gửi\"}] ok");
  const std::vector<DetectedTask> tasks = {{"Gửi \"slide\"", "t6", "Bob", false},
                                           {"Book\nroom", "9h56", "", true}};
  const std::string block = format_detect_debug_block(
      {.model = "qwen3", .endpoint = "http://localhost:1234", .transcript = "Bob: gửi slide\nAnna: ok",
       .messages = REQUEST, .result = &reply, .tasks = tasks},
      at_local(2024, 3, 9, 7, 5, 3));
  EXPECT_EQ(block,
            "\n========== DETECT @ 2024-03-09 07:05:03 ==========\n"
            "model=qwen3  endpoint=http://localhost:1234\n"
            "--- MSG CONTENT (transcript) ---\n"
            "Bob: gửi slide\nAnna: ok"
            "\n--- AI INPUT (prompt) ---\n"
            "[system]\nsys\n"
            "[user]\nYou are Anna.\nOutput:\n"
            "--- AI OUTPUT (raw) ---\n"
            "(len=19 chars)\n"  // 21 bytes
            "[{\"task\":\"Gửi\"}] ok\n"
            "--- PARSED (2 item(s)) ---\n"
            "1. task=\"Gửi \\\"slide\\\"\" | deadline=\"t6\" | from=\"Bob\"\n"
            "2. task=\"Book\\nroom\" | deadline=\"9h56\" | from=\"\"\n"
            "==================================\n");
}

TEST(FormatDetectDebugBlock, AFailedExchange) {
  const Result<std::string> failed = fail("AI call timed out after 120s");
  const std::string block = format_detect_debug_block(
      {.model = "m", .endpoint = "e", .transcript = "", .messages = REQUEST, .result = &failed,
       .tasks = {}},
      at_local(2024, 12, 31, 23, 59, 59));
  EXPECT_THAT(block, HasSubstr("DETECT @ 2024-12-31 23:59:59 ="));
  EXPECT_TRUE(block.ends_with("--- AI OUTPUT (raw) ---\nERROR: AI call timed out after 120s\n"
                              "--- PARSED (0 item(s)) ---\n==================================\n"))
      << block;
}

class DetectDebugExport : public ::testing::Test {
 protected:
  void export_once() {
    export_detect_debug(folder, clock,
                        {.model = "m", .endpoint = "e", .transcript = "t", .messages = REQUEST,
                         .result = &reply, .tasks = {}});
  }
  testing::TempDir home;
  std::optional<fs::path> folder = detect_debug_folder(home.path().string());
  platform::FakeClock clock{os::Clock::unix_time{std::chrono::seconds(1'710'000'000)}};
  Result<std::string> reply = std::string("[]");
};

TEST_F(DetectDebugExport, OnlyWithTheMarkerAndOnlyAppending) {
  export_once();
  EXPECT_FALSE(fs::exists(home.path() / "Library"));

  fs::create_directories(*folder);
  std::ofstream(*folder / "DEBUG_EXPORT") << "ignored";
  export_once();
  export_once();
  const std::string two = slurp(*folder / "reminder-debug.txt");
  EXPECT_TRUE(two.starts_with("\n========== DETECT @ 2024-03-09 16:00:00 ==========\n")) << two;
  EXPECT_EQ(std::count(two.begin(), two.end(), '@'), 2);

  fs::remove(*folder / "DEBUG_EXPORT");
  export_once();
  EXPECT_EQ(slurp(*folder / "reminder-debug.txt"), two);
}

TEST_F(DetectDebugExport, FailuresStaySilent) {
  export_detect_debug(std::nullopt, clock,
                      {.model = "m", .endpoint = "e", .transcript = "t", .messages = REQUEST,
                       .result = &reply, .tasks = {}});
  fs::create_directories(*folder / "reminder-debug.txt");  // a folder where the file should be
  std::ofstream(*folder / "DEBUG_EXPORT") << "";
  export_once();
  EXPECT_TRUE(fs::is_directory(*folder / "reminder-debug.txt"));
}

#ifndef _WIN32
// The export holds whole transcripts of the user's chats: for the user's
// eyes alone, also a file an older version made readable to all; a FIFO in
// its place is not waited on.
TEST_F(DetectDebugExport, TheExportIsTheUsersAlone) {
  const mode_t old_mask = ::umask(022);
  fs::create_directories(*folder);
  std::ofstream(*folder / "DEBUG_EXPORT") << "";
  export_once();
  const auto mode = [](const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
  };
  const fs::perms user_file = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(mode(*folder / "reminder-debug.txt"), user_file);
  fs::permissions(*folder / "reminder-debug.txt", fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::add);
  export_once();
  EXPECT_EQ(mode(*folder / "reminder-debug.txt"), user_file);
  const std::string both = slurp(*folder / "reminder-debug.txt");
  EXPECT_EQ(std::count(both.begin(), both.end(), '@'), 2);

  fs::remove(*folder / "reminder-debug.txt");
  ASSERT_EQ(::mkfifo((*folder / "reminder-debug.txt").c_str(), 0600), 0);
  export_once();  // returns at once, writing nothing
  EXPECT_EQ(fs::status(*folder / "reminder-debug.txt").type(), fs::file_type::fifo);
  ::umask(old_mask);
}
#endif

}  // namespace
}  // namespace talvex
