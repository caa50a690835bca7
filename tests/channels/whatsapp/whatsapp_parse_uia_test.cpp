#include "channels/whatsapp/whatsapp_parse_uia.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvex {
namespace {

UiaNode node(std::string role, std::string name = {}, std::vector<UiaNode> children = {}) {
  UiaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

UiaNode with_class(UiaNode n, std::string cls) {
  n.class_name = std::move(cls);
  return n;
}

UiaNode with_width(UiaNode n, double width) {
  n.width = width;
  return n;
}

UiaNode row(std::vector<UiaNode> children) { return node("DataItem", {}, std::move(children)); }

UiaNode tick() { return with_class(node("Image", "msg-dblcheck"), "x1rv0e52 x9"); }

const std::optional<std::string> NO_NAME;

std::optional<Message> msg(std::string author, std::string time, std::string text,
                           bool is_self = false) {
  return Message{std::move(author), std::move(time), std::move(text), is_self, {}};
}

TEST(WhatsappRows, ClassTokensAreWholeWords) {
  EXPECT_TRUE(has_class_token(with_class(node("Group"), "a x1rv0e52 b"), "x1rv0e52"));
  EXPECT_TRUE(has_class_token(with_class(node("Group"), "\tx1rv0e52\n"), "x1rv0e52"));
  EXPECT_FALSE(has_class_token(with_class(node("Group"), "x1rv0e52x"), "x1rv0e52"));
  EXPECT_FALSE(has_class_token(with_class(node("Group"), "X1RV0E52"), "x1rv0e52"));
  EXPECT_FALSE(has_class_token(node("Group"), "x1rv0e52"));
}

TEST(WhatsappRows, OneRowEach) {
  struct Case {
    std::string what;
    UiaNode row;
    std::optional<std::string> own;
    std::optional<Message> want;
  };
  const std::vector<Case> cases = {
      {"texts only: the label is assembled",
       row({node("Text", "Hi"), node("Text", "10:05")}), NO_NAME, msg("", "10:05", "Hi")},
      {"sender colon removed",
       row({node("Button", "Alice"), node("Group", "Alice: lunch? 12:01 PM")}), NO_NAME,
       msg("Alice", "12:01 PM", "lunch?")},
      {"a '~' name followed by its phone number",
       row({node("Button", "~ Bob"), node("Group", "~ Bob +84 912 345 678 see you 08:15")}),
       NO_NAME, msg("Bob", "08:15", "see you")},
      {"a plain name followed by a word stays",
       row({node("Button", "Carol"), node("Group", "Carol hello 08:15")}), NO_NAME,
       msg("Carol", "08:15", "Carol hello")},
      {"a name then a phone number",
       row({node("Button", "Dan"), node("Group", "Dan +84 912 345 678 ping 08:15")}), NO_NAME,
       msg("Dan", "08:15", "ping")},
      {"the raw name with a colon",
       row({node("Button", "Maybe Eve"), node("Group", "Maybe Eve: yo 08:15")}), NO_NAME,
       msg("Eve", "08:15", "yo")},
      {"own row, no configured name",
       row({node("Group", "You: ok 9:00", {tick()})}), NO_NAME, msg("You", "9:00", "ok", true)},
      {"own row, the configured name",
       row({node("Group", "ok 9:00", {tick()})}), std::string("Minh"),
       msg("Minh", "9:00", "ok", true)},
      {"own row whose only word ends with a colon",
       row({node("Group", "You: 9:00", {tick()}), node("Text", "x")}), NO_NAME, std::nullopt},
      {"own row: the sender button plays no part",
       row({node("Button", "Alice"), node("Group", "Alice: ok 9:00", {tick()})}), NO_NAME,
       msg("You", "9:00", "ok", true)},
      {"media: an image child of the bubble",
       row({node("Group", "10:05", {node("Image")})}), NO_NAME, msg("", "10:05", "[media]")},
      {"media drops the caption",
       row({node("Group", "look 10:05", {node("Group", {}, {node("Image")})})}), NO_NAME,
       msg("", "10:05", "[media]")},
      {"an image inside the tick is no media",
       row({node("Group", "10:05", {with_class(node("Group", {}, {node("Image")}),
                                                "x1rv0e52")})}),
       NO_NAME, std::nullopt},
      {"deleted is not ephemeral",
       row({node("Group", "You deleted this message 10:05", {tick()})}), NO_NAME,
       msg("You", "10:05", "You deleted this message", true)},
      {"view once",
       row({node("Group", "Photo View once 10:05")}), NO_NAME,
       msg("", "10:05", "[ephemeral message]")},
      {"ephemeral wins over media",
       row({node("Group", "Disappearing message 10:05", {node("Image")})}), NO_NAME,
       msg("", "10:05", "[ephemeral message]")},
      {"date separator", row({node("Text", "Today")}), NO_NAME, std::nullopt},
      {"empty text and no image", row({node("Group", "10:05")}), NO_NAME, std::nullopt},
      {"a timed button is no author",
       row({node("Group", "hi 9:00"), node("Button", "10:05")}), NO_NAME, msg("", "9:00", "hi")},
      {"direction marks around the name",
       row({node("Text", "\u200EAlice\u200E 10:05")}), NO_NAME, msg("", "10:05", "Alice")},
      {"the author's own text is dropped from an assembled label",
       row({node("Button", "~ Ann"), node("Text", "Ann:"), node("Text", "yes"),
            node("Text", "7:15")}),
       NO_NAME, msg("Ann", "7:15", "yes")},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_whatsapp_row(c.row, c.own), c.want) << c.what;
}

// Rows where the label, the bubble and the sender come from different
// nodes, or where direction marks sit inside the parts: each row's label is
// read once, and the answer is the one each rule gives on its own.
TEST(WhatsappRows, LabelBubbleAndSenderFromDifferentNodes) {
  const std::string lrm = "\u200E";
  const std::string pdi = "\u2069";
  const std::string long_name = "Nguy\u1EC5n Th\u1ECB Minh Khai from the release team";
  struct Case {
    std::string what;
    UiaNode row;
    std::optional<Message> want;
  };
  const std::vector<Case> cases = {
      {"a timed button before the bubble is the label; the bubble stays the group",
       with_width(row({node("Button", "Lan: see 9:01"), with_width(node("Group", "bubble 9:02",
                                                                        {node("Image")}),
                                                                   300)}),
                  900),
       msg("", "9:01", "[media]")},
      {"a timed group too wide to be the bubble is still the label",
       with_width(row({with_width(node("Group", "wide 9:00"), 950),
                       with_width(node("Group", "narrow", {node("Image")}), 400)}),
                  900),
       msg("", "9:00", "[media]")},
      {"the bubble is found below the label",
       with_width(
           row({with_width(
               node("Group", "outer 9:00", {with_width(node("Group", "inner 9:05"), 200)}), 950)}),
           900),
       msg("", "9:00", "outer")},
      {"marks split the time's digits",
       row({node("Group", "hi 1" + lrm + "0:4" + pdi + "5")}), msg("", "10:45", "hi")},
      {"a mark before AM keeps it outside the time",
       row({node("Group", "hi 10:45" + lrm + " AM")}), msg("", "10:45 AM", "hi")},
      {"a sender name keeps its marks, so it does not prefix the unmarked text",
       row({node("Button", lrm + "Lan" + lrm), node("Group", "Lan: ok 9:00")}),
       msg(lrm + "Lan" + lrm, "9:00", "Lan: ok")},
      {"a long sender name and a marked label",
       row({node("Button", long_name),
            node("Group", lrm + long_name + ": " + "xin ch\u00E0o 9:00" + lrm)}),
       msg(long_name, "9:00", "xin ch\u00E0o")},
      {"a marked ephemeral bubble",
       row({node("Group", "Photo View" + lrm + " once 10:05")}),
       msg("", "10:05", "[ephemeral message]")},
      {"a mark inside the words is no ephemeral marker",
       row({node("Group", "View " + lrm + "once 10:05")}), msg("", "10:05", "[ephemeral message]")},
      {"an assembled label with a marked time and a sender",
       row({node("Button", "Ann"), node("Text", "Ann"), node("Text", "later"),
            node("Text", lrm + "7:15" + lrm)}),
       msg("Ann", "7:15", "later")},
      {"only marks and a time",
       row({node("Group", lrm + pdi + "7:15")}), std::nullopt},
      {"a time in a text node and an untimed group: the assembled label",
       row({node("Group", "no time here", {node("Text", "at 7:15")})}),
       msg("", "7:15", "no time here at")},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_whatsapp_row(c.row, NO_NAME), c.want) << c.what;
}

TEST(WhatsappRows, AuthorButtons) {
  // A button holding an avatar image is not the sender, but one inside it is.
  const UiaNode r = row({node("Button", "avatar", {node("Image"), node("Button", "Lan")}),
                         node("Group", "hi 9:00")});
  EXPECT_EQ(find_author_button_name(r), "Lan");
  // An image under the tick does not disqualify a button.
  const UiaNode t = row({node("Button", "Lan", {with_class(node("Group", {}, {node("Image")}),
                                                           "x1rv0e52")})});
  EXPECT_EQ(find_author_button_name(t), "Lan");
  EXPECT_EQ(find_row_author(row({node("Button", "~")})), std::nullopt);
  EXPECT_EQ(find_row_author(row({node("Button", "Maybe Bob")})),
            (WhatsappAuthor{"Maybe Bob", "Bob"}));
}

TEST(WhatsappRows, BubbleChoice) {
  UiaNode r = with_width(row({with_width(node("Group", "wide 9:00"), 500),
                              with_width(node("Group", "narrow 9:00"), 300)}),
                         400);
  ASSERT_NE(find_bubble_group(r, r.width), nullptr);
  EXPECT_EQ(find_bubble_group(r, r.width)->name, "narrow 9:00");
  EXPECT_EQ(find_bubble_group(r, 0)->name, "wide 9:00");

  UiaNode g = row({with_width(node("Group", "a"), 100), with_width(node("Group", "b"), 300),
                   with_width(node("Group", "c"), 300), with_width(node("Group", "d"), 600)});
  EXPECT_EQ(widest_group_narrower_than(g, 500)->name, "b");
  EXPECT_EQ(widest_group_narrower_than(g, 0), nullptr);
  EXPECT_EQ(widest_group_narrower_than(g, 100), nullptr);
}

TEST(WhatsappRows, ListTakesDataItemsInOrder) {
  const UiaNode list = node(
      "Group", {},
      {row({node("Text", "Today")}), row({node("Group", "one 9:00")}), node("Group", "two 9:01"),
       row({node("Group", "three 9:02", {tick()})})});
  EXPECT_EQ(parse_whatsapp_rows(list, NO_NAME),
            (std::vector<Message>{*msg("", "9:00", "one"), *msg("You", "9:02", "three", true)}));
}

// A chain of Groups `levels` deep with `leaf` at its bottom.
UiaNode chain(std::size_t levels, UiaNode leaf) {
  UiaNode n = std::move(leaf);
  for (std::size_t i = 0; i < levels; ++i) n = node("Group", {}, {std::move(n)});
  return n;
}

TEST(WhatsappRows, SearchesStopSixtyLevelsDown) {
  // The row's child is level 1: a leaf at level 60 is seen, at 61 not.
  EXPECT_EQ(parse_whatsapp_row(row({chain(59, node("Text", "deep 9:00"))}), NO_NAME),
            msg("", "9:00", "deep"));
  EXPECT_EQ(parse_whatsapp_row(row({chain(60, node("Text", "deep 9:00"))}), NO_NAME),
            std::nullopt);
  EXPECT_FALSE(subtree_has_tick_class(row({chain(60, tick())})));
  EXPECT_TRUE(subtree_has_tick_class(row({chain(59, tick())})));
  EXPECT_FALSE(has_image_outside_tick(node("Group", {}, {chain(60, node("Image"))})));
}

TEST(WhatsappRows, HugeAndOddRows) {
  // 10,000 rows without bubbles, names of 100,000 characters: a read, no crash.
  UiaNode list = node("Group");
  for (int i = 0; i < 10000; ++i) list.children.push_back(row({}));
  list.children.push_back(row({node("Group", std::string(100000, 'x') + " 9:00")}));
  const std::vector<Message> messages = parse_whatsapp_rows(list, NO_NAME);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.size(), 100000u);
  // A replacement character where an unpaired surrogate stood reads as text.
  EXPECT_EQ(parse_whatsapp_row(row({node("Text", "a\uFFFD 9:00")}), NO_NAME),
            msg("", "9:00", "a\uFFFD"));
}

}  // namespace
}  // namespace talvex
