#include "channels/today_cut.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace talvex {
namespace {

Message at(std::string time, std::string text = "x") {
  return Message{.author = "An", .time = std::move(time), .text = std::move(text), .is_self = false,
                 .reactions = {}};
}

TEST(TodayCutTest, TimeLabelsThatStartToday) {
  const std::vector<std::pair<std::string_view, bool>> labels = {
      {"Today 9:41 AM", true},
      {"today", true},
      {"TODAY, 3 PM", true},
      {"tOdAy:", true},
      {"Today\xE3\x81\xAF", true},  // a non-ASCII letter right after the word
      {"Today\n9:41", true},
      {"Todays", false},
      {"today5", false},
      {"Today_1", false},
      {" Today 9:41", false},  // nothing is trimmed first
      {"Toda", false},
      {"", false},
      {"Yesterday 9:41", false},
      {"yesterday", false},
      {"9:41 Today", false},
  };
  for (const auto& [label, starts_today] : labels) {
    const std::vector<Message> messages = {at("Monday"), at(std::string(label))};
    std::span<const Message> kept = find_today_start(messages);
    EXPECT_EQ(kept.size(), starts_today ? 1u : 2u) << '"' << label << '"';
    EXPECT_EQ(kept.data(), starts_today ? &messages[1] : &messages[0]) << '"' << label << '"';
  }
}

TEST(TodayCutTest, KeepsEverythingFromTheFirstTodayMessage) {
  const std::vector<Message> messages = {at("Yesterday"), at("Today 8:00"), at("9:00"),
                                         at("Today 10:00")};
  EXPECT_EQ(find_today_start(messages).data(), &messages[1]);
  EXPECT_EQ(find_today_start(messages).size(), 3u);
  EXPECT_TRUE(find_today_start(std::span<const Message>{}).empty());
}

class ChannelReadCutTest : public ::testing::Test {
 protected:
  // Two of yesterday's messages, then today's first, then a plain clock time.
  ConversationRead backlog(Scope scope) const {
    return ConversationRead{.trusted = true,
                            .pid = 31,
                            .conversation = "#general",
                            .kind = ConversationKind::group,
                            .scope = scope,
                            .messages = {at("Yesterday 17:02", "a"), at("Yesterday 18:40", "b"),
                                         at("Today 08:15", "c"), at("08:20", "d")},
                            .note = "kept",
                            .coverage = Coverage{.found = true, .read = 4, .total = 120},
                            .currentUser = "Linh"};
  }
};

TEST_F(ChannelReadCutTest, DropsEarlierDaysAndCountsWhatIsKept) {
  ConversationRead expected = backlog(Scope::channel);
  expected.messages.erase(expected.messages.begin(), expected.messages.begin() + 2);
  expected.coverage.read = 2;  // found and total stay as the reader said

  EXPECT_EQ(cut_channel_read_to_today(backlog(Scope::channel)), expected);
}

TEST_F(ChannelReadCutTest, OnlyTheReportedChannelScopeIsCut) {
  for (Scope scope : {Scope::auto_, Scope::thread, Scope::selected, Scope::entire,
                      Scope::focused_conversation}) {
    EXPECT_EQ(cut_channel_read_to_today(backlog(scope)), backlog(scope)) << scope_name(scope);
  }
}

TEST_F(ChannelReadCutTest, NothingToDropLeavesTheReadUntouched) {
  ConversationRead no_today = backlog(Scope::channel);
  no_today.messages[2].time = "08:15";
  EXPECT_EQ(cut_channel_read_to_today(no_today), no_today);

  // The coverage is not recounted when nothing is dropped, even when the
  // reader's count differs from the list.
  ConversationRead starts_today = backlog(Scope::channel);
  starts_today.messages.erase(starts_today.messages.begin(), starts_today.messages.begin() + 2);
  EXPECT_EQ(cut_channel_read_to_today(starts_today), starts_today);
  EXPECT_EQ(cut_channel_read_to_today(starts_today).coverage.read, 4u);
}

}  // namespace
}  // namespace talvex
