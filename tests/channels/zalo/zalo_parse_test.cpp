#include "channels/zalo/zalo_parse.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvex {
namespace {

UiaNode with_role(std::string role, std::string name) {
  UiaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  return n;
}

UiaNode text(std::string name) { return with_role("Text", std::move(name)); }

UiaNode node(std::string automation_id, std::vector<UiaNode> children = {}) {
  UiaNode n = with_role("Group", "");
  n.automation_id = std::move(automation_id);
  n.children = std::move(children);
  return n;
}

// A bubble as Zalo draws it: the row, a text container whose id carries the
// sender, the texts inside.
UiaNode bubble(const std::string& sender, std::vector<std::string> texts) {
  std::vector<UiaNode> lines;
  for (std::string& t : texts) lines.push_back(text(std::move(t)));
  static int seq = 0;
  ++seq;
  const std::string container =
      sender.empty() ? "plain-" + std::to_string(seq) : "text-mCntr_0-17000-" + sender + "-" + std::to_string(seq);
  return node("bb_msg_id_" + std::to_string(seq), {node(container, std::move(lines))});
}

UiaNode view(std::vector<UiaNode> rows) { return node("messageView", std::move(rows)); }

struct Expected {
  std::string author;
  std::string time;
  std::string text;
};

void expect_messages(const std::vector<Message>& got, const std::vector<Expected>& want,
                     const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].author, want[i].author) << label << " #" << i;
    EXPECT_EQ(got[i].time, want[i].time) << label << " #" << i;
    EXPECT_EQ(got[i].text, want[i].text) << label << " #" << i;
    EXPECT_FALSE(got[i].is_self);
    EXPECT_TRUE(got[i].reactions.empty());
  }
}

TEST(ZaloNamesTest, NamesAreLearnedOnlyFromEnoughEvidence) {
  struct Case {
    std::string label;
    std::vector<UiaNode> rows;
    std::vector<Expected> messages;
  };
  const std::vector<Case> cases = {
      {"two senders seen once: no names, labels stay",
       {bubble("111", {"An", "hi"}), bubble("222", {"Binh", "yo"})},
       {{"111", "", "An hi"}, {"222", "", "Binh yo"}}},
      {"a second run of one sender with the same label: names for both",
       {bubble("111", {"An", "hi"}), bubble("222", {"Binh", "yo"}), bubble("111", {"An", "again"})},
       {{"An", "", "hi"}, {"Binh", "", "yo"}, {"An", "", "again"}}},
      {"three senders seen once: all named",
       {bubble("111", {"An", "hi"}), bubble("222", {"Binh", "yo"}), bubble("333", {"Chi", "hey"})},
       {{"An", "", "hi"}, {"Binh", "", "yo"}, {"Chi", "", "hey"}}},
      {"differing first texts: that sender stays unnamed",
       {bubble("111", {"An", "hi"}), bubble("222", {"Binh", "yo"}), bubble("111", {"Hello", "x"}),
        bubble("333", {"Chi", "hey"})},
       {{"111", "", "An hi"}, {"Binh", "", "yo"}, {"111", "", "Hello x"}, {"Chi", "", "hey"}}},
      {"a continuation keeps a first text equal to the name",
       {bubble("111", {"An", "hi"}), bubble("111", {"An"}), bubble("222", {"Binh", "yo"}),
        bubble("111", {"An", "more"})},
       {{"An", "", "hi"}, {"An", "", "An"}, {"Binh", "", "yo"}, {"An", "", "more"}}},
      {"time labels and icons are no names; non-breaking spaces are",
       {bubble("111", {"09:15", "hi"}), bubble("222", {"\xEE\x80\x80"}),
        bubble("333", {"Chi\xC2\xA0", "hey"}), bubble("111", {"09:15", "x"}),
        bubble("333", {"Chi", "more"})},
       {{"111", "09:15", "hi"}, {"222", "", "[sticker]"}, {"Chi", "", "hey"}, {"111", "09:15", "x"},
        {"Chi", "", "more"}}},
      {"a row without a sender id has no author and no name",
       {bubble("", {"Someone", "hi"}), bubble("111", {"An", "a"}), bubble("", {"Someone", "b"}),
        bubble("111", {"An", "c"})},
       {{"", "", "Someone hi"}, {"An", "", "a"}, {"", "", "Someone b"}, {"An", "", "c"}}},
  };
  for (const Case& c : cases) {
    const UiaNode snapshot = view(c.rows);
    expect_messages(parse_zalo_messages(snapshot), c.messages, c.label);
    // Names are learned anew for each read: reading again gives the same.
    expect_messages(parse_zalo_messages(snapshot), c.messages, c.label + " (again)");
  }
}

TEST(ZaloMessagesTest, BodiesTimesAndPlaceholders) {
  struct Case {
    std::vector<std::string> texts;
    std::string time;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"14:32", "hôm nay"}, "14:32", "[attachment]"},
      {{"\xEE\x80\x81"}, "", "[sticker]"},
      {{}, "", "[attachment]"},
      {{"Hello", "see you", "09:15"}, "09:15", "Hello see you"},
      {{"08:00", "late", "09:15"}, "09:15", "late"},
      {{"ok", "14:32 Hôm qua"}, "", "ok"},
      {{"ok", "14:32 hôm qua nhé"}, "", "ok 14:32 hôm qua nhé"},
      {{"due 1/2/2025 ok", "see"}, "", "see"},
      {{"1/2", "1//2025", "a/b/c"}, "", "1/2 1//2025 a/b/c"},
      {{"HÔM NAY", "  hi  "}, "", "hi"},
  };
  for (const Case& c : cases) {
    const std::vector<Message> got = parse_zalo_messages(view({bubble("", c.texts)}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].time, c.time) << c.text;
    EXPECT_EQ(got[0].text, c.text);
  }
}

TEST(ZaloLinesTest, TimeLabelsAndKeptLines) {
  struct Case {
    std::string text;
    bool time_label;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"09:05", true, false},
      {" 23:59 ", true, false},
      {"00:00", true, false},
      {"9:05", false, true},
      {"24:00", false, true},
      {"12:60", false, true},
      {"12-30", false, true},
      {"１２:３０", false, true},  // full-width digits are not ASCII digits
      {"hôm nay", false, false},
      {" Hôm Qua ", false, false},
      {"hôm kia", false, true},
      {"14:32 hôm nay", false, false},
      {"14:32 hôm nay nhé", false, true},
      {"9:32 hôm nay", false, true},
      {"meet 12/03/2025", false, false},
      {"12/03/2025.", false, true},
      {"12/03", false, true},
      {"\xEE\x80\x80\xEF\xA3\xBF", false, false},  // U+E000 U+F8FF
      {"\xEE\x80\x80 x", false, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_zalo_time_label(c.text), c.time_label) << c.text;
    EXPECT_EQ(keep_zalo_line(c.text), c.kept) << c.text;
  }
}

TEST(ZaloRowsTest, SenderIdsComeFromTheFirstValidContainer) {
  struct Case {
    std::vector<std::string> ids;  // the row's nodes in pre-order below it
    std::string sender;
  };
  const std::vector<Case> cases = {
      {{"text-mCntr_a-b-111-c"}, "111"},
      {{"link-mCntr_a-b-222-c"}, "222"},
      {{"text-mCntr_a-111-c"}, ""},            // three parts
      {{"text-mCntr_a-b-1x1-c"}, ""},          // not digits
      {{"text-mCntr_a-b--c"}, ""},             // empty
      {{"text-mCntr_bad", "text-mCntr_1-2-333-4-5"}, "4"},  // the invalid one is passed over
      {{"image-a-b-111-c"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<UiaNode> children;
    for (const std::string& id : c.ids) children.push_back(node(id));
    EXPECT_EQ(zalo_sender_id(node("bb_msg_id_1", children)), c.sender) << c.ids.front();
  }
  // The row itself counts first.
  EXPECT_EQ(zalo_sender_id(node("text-mCntr_0-0-77-0", {node("text-mCntr_0-0-88-0")})), "77");
}

TEST(ZaloRowsTest, RowsAndTheirTexts) {
  const UiaNode snapshot = view({
      node("wrapper", {node("bb_msg_id_1", {text("  one  "), text("   "),
                                             node("reaction-btn-1", {text("👍 2")}),
                                             node("tk_1", {text("token")}),
                                             node("bb_msg_id_inner", {text("inner")}),
                                             with_role("Button", "not text")})}),
      node("bb_msg_id_2", {text("two")}),
  });
  const std::vector<const UiaNode*> rows = collect_zalo_message_rows(snapshot);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(collect_zalo_row_texts(*rows[0]), (std::vector<std::string>{"one", "inner"}));
  EXPECT_EQ(collect_zalo_row_texts(*rows[1]), (std::vector<std::string>{"two"}));
  EXPECT_TRUE(has_zalo_message_row(snapshot));
  EXPECT_FALSE(has_zalo_message_row(node("messageView", {node("x")})));
  EXPECT_TRUE(has_zalo_message_view(node("root", {node("a", {node("messageView-1")})})));
}

TEST(ZaloSpacesTest, NarrowAndFigureSpacesBecomeSpaces) {
  EXPECT_EQ(normalize_zalo_spaces("\xC2\xA0" "An\xE2\x80\x87" "B\xE2\x80\xAF"), "An B");
}

TEST(ZaloLabelTest, TheLabelFollowsTheVietnamesePlaceholder) {
  struct Case {
    std::string name;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"Nhập @, tin nhắn tới Nhóm Dự Án", "Nhóm Dự Án"},
      {"  \tNhập @, tin nhắn tới   Lan  ", "Lan"},
      {"Nhập @, tin nhắn tới   ", std::nullopt},
      {"Type @, message to Lan", std::nullopt},
      {"x Nhập @, tin nhắn tới Lan", std::nullopt},
  };
  for (const Case& c : cases) {
    const UiaNode window = node("win", {node("bar", {text(c.name)})});
    EXPECT_EQ(zalo_conversation_label(window), c.label) << c.name;
  }
  // Only a Text node counts, and the first one decides.
  const UiaNode edit = with_role("Edit", "Nhập @, tin nhắn tới Edit");
  EXPECT_EQ(zalo_conversation_label(node("w", {edit, text("Nhập @, tin nhắn tới   "),
                                               text("Nhập @, tin nhắn tới Later")})),
            std::nullopt);
}

}  // namespace
}  // namespace talvex
