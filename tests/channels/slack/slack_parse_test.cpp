#include "channels/slack/slack_parse.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slack_test_trees.hpp"

namespace talvex {
namespace {

using namespace slack_test;

std::string authors(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) out += (out.empty() ? "" : ",") + m.author + ":" + m.text;
  return out;
}

TEST(SlackClassTokens, MatchWholeTokensOnly) {
  struct Case {
    std::string class_name;
    bool has;
  };
  const std::vector<Case> cases = {
      {"c-timestamp", true},
      {"a c-timestamp b", true},
      {"a\tc-timestamp", true},
      {"c-timestamp--hover", false},
      {"C-timestamp", false},
      {"xc-timestamp", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slack_has_class(with_class(node("Text"), c.class_name), "c-timestamp"), c.has)
        << c.class_name;
  }
}

TEST(SlackRows, RowNeedsItsIdAndTheHoverClassOnItselfOrBelow) {
  UiaNode below = node("ListItem", "", {with_class(node("Group"), "c-message_kit__hover")});
  below.automation_id = "message-list_1";
  UiaNode no_class = node("ListItem");
  no_class.automation_id = "message-list_2";
  UiaNode wrong_id = row("list_3", "Lan", "", {"hi"});
  UiaNode thread = row("x-thread-list-Thread_4", "Lan", "", {"hi"});

  EXPECT_TRUE(is_slack_message_row(below));
  EXPECT_FALSE(is_slack_message_row(no_class));
  EXPECT_FALSE(is_slack_message_row(wrong_id));
  EXPECT_TRUE(is_slack_message_row(thread));
}

TEST(SlackMessageList, SendersCarryForwardAndLeadRowsWithoutSenderAreDropped) {
  const UiaNode l = list({
      row(channel_id(0), "", "9:58", {"orphan"}),
      row(channel_id(1), "Lan", "10:00", {"first", "line"}),
      row(channel_id(2), "", "10:01", {"more"}),
      row(channel_id(3), "Minh", "10:02", {"  "}),
      row(channel_id(4), "", "10:03", {"again"}),
  });
  const std::vector<Message> messages = parse_slack_message_list(l);
  EXPECT_EQ(authors(messages), "Lan:first line,Lan:more,Minh:,Minh:again");
  EXPECT_EQ(messages[0].time, "10:00");
  EXPECT_FALSE(messages[0].is_self);

  // The full-thread reader keeps the lead rows, unattributed, for its merge.
  EXPECT_EQ(authors(parse_slack_message_list(l, UnnamedLeadRows::keep)),
            ":orphan,Lan:first line,Lan:more,Minh:,Minh:again");
}

TEST(SlackMessageList, RowTextsSkipTheActionBarAndNonTextNodes) {
  UiaNode r = row(channel_id(0), "Lan", "10:00", {"  hello  "});
  r.children.push_back(with_class(node("Group", "", {node("Text", "Reply in thread")}),
                                  "c-message_actions__container"));
  r.children.push_back(node("Button", "not text"));
  r.children.push_back(node("Group", "", {node("Text", "world"), node("Text", "   ")}));
  const std::vector<Message> messages = parse_slack_message_list(list({r}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "hello world");
  EXPECT_EQ(messages[0].time, "10:00");
}

TEST(SlackMessageList, KeepsTheFirst300MessagesThatHaveAnAuthor) {
  std::vector<UiaNode> rows = {row(channel_id(0), "", "", {"dropped"})};
  for (std::size_t i = 1; i <= 400; ++i) {
    rows.push_back(row(channel_id(i), "Lan", "", {"m" + std::to_string(i)}));
  }
  const std::vector<Message> messages = parse_slack_message_list(list(std::move(rows)));
  ASSERT_EQ(messages.size(), 300u);
  EXPECT_EQ(messages.front().text, "m1");
  EXPECT_EQ(messages.back().text, "m300");
}

TEST(SlackListChoice, ScopeDecidesWhichListIsRead) {
  const UiaNode channel = list({row(channel_id(0), "Lan", "", {"in channel"})});
  const UiaNode thread = list({row(thread_id(0), "Minh", "", {"in thread"})});
  const UiaNode one = node("Window", "general - Acme - Slack", {channel});
  const UiaNode two = node("Window", "general - Acme - Slack",
                           {node("Group", "", {channel}), node("Group", "", {thread})});
  struct Case {
    const UiaNode* root;
    std::string asked;
    Scope scope;
    bool found;
    std::string messages;
  };
  const std::vector<Case> cases = {
      {&one, "auto", Scope::channel, true, "Lan:in channel"},
      {&two, "auto", Scope::thread, true, "Minh:in thread"},
      {&one, "thread", Scope::thread, false, ""},
      {&two, "thread", Scope::thread, true, "Minh:in thread"},
      {&two, "channel", Scope::channel, true, "Lan:in channel"},
      {&two, "entire", Scope::channel, true, "Lan:in channel"},
  };
  for (const Case& c : cases) {
    SlackListPick pick = select_and_parse_slack_list(*c.root, c.asked);
    EXPECT_EQ(pick.scope, c.scope) << c.asked;
    EXPECT_EQ(pick.found, c.found) << c.asked;
    EXPECT_EQ(authors(pick.messages), c.messages) << c.asked;
  }
  EXPECT_TRUE(select_and_parse_slack_list(node("Window"), "channel").found);
  EXPECT_TRUE(select_and_parse_slack_list(node("Window"), "channel").messages.empty());
}

TEST(SlackListChoice, AListIsNotLookedIntoForFurtherLists) {
  // Rows nested inside a row do not make a second list.
  UiaNode outer = row(channel_id(0), "Lan", "", {"outer"});
  outer.children.push_back(list({row(thread_id(0), "Minh", "", {"inner"})}));
  std::vector<const UiaNode*> lists;
  collect_slack_message_lists(node("Window", "", {list({outer})}), 0, lists);
  EXPECT_EQ(lists.size(), 1u);
}

TEST(SlackReplyCount, ParsesTheDigitsRightBeforeReplies) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> count;
  };
  const std::vector<Case> cases = {
      {"12 replies", 12},
      {"Thread 12 replies", 12},
      {"x12 replies and 3 replies", 12},
      {"1 reply", std::nullopt},
      {"12+ replies", std::nullopt},
      {" replies", std::nullopt},
      {"replies", std::nullopt},
      {"18446744073709551615 replies", 18446744073709551615ull},
      {"18446744073709551616 replies", std::nullopt},
      {"007 replies", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_replies_count(c.text), c.count) << c.text;
}

TEST(SlackReplyCount, SearchIsPreOrderAndStopsWhenTheBudgetRunsOut) {
  const UiaNode tree = node("Group", "", {node("Group", "", {node("Text", "4 replies")}),
                                          node("Text", "9 replies")});
  std::size_t budget = 100;
  EXPECT_EQ(find_slack_reply_count(tree, 0, budget), 4u);
  EXPECT_EQ(budget, 97u);
  budget = 2;  // the root and the first group only
  EXPECT_EQ(find_slack_reply_count(tree, 0, budget), std::nullopt);
  EXPECT_EQ(budget, 0u);
}

TEST(SlackReplyCount, ThreadTotalComesFromTheLastListItsLabelFirst) {
  const UiaNode channel = list({row(channel_id(0), "Lan", "", {"3 replies"})});
  UiaNode thread = list({row(thread_id(0), "Minh", "", {"57 replies"})}, "80 replies");
  EXPECT_EQ(slack_thread_reply_total(node("Window", "", {channel, thread})), 80u);
  thread.name.clear();
  EXPECT_EQ(slack_thread_reply_total(node("Window", "", {channel, thread})), 57u);
  EXPECT_EQ(slack_thread_reply_total(node("Window", "", {channel})), std::nullopt);
}

TEST(SlackSelfName, WholeWordRule) {
  struct Case {
    std::string text;
    std::string word;
    bool found;
  };
  const std::vector<Case> cases = {
      {"lan (you)", "you", true},     {"you", "you", true},
      {"your turn", "you", false},    {"youth", "you", false},
      {"_you", "you", false},         {"2you", "you", false},
      {"éyou", "you", false},         {"your, you!", "you", true},
      {"yo", "you", false},           {"-you-", "you", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contains_whole_word(c.text, c.word), c.found) << c.text;
  }
}

TEST(SlackSelfName, MarkerAndWhatFollowsIt) {
  struct Case {
    std::string name;
    std::optional<std::string> self;
  };
  const std::vector<Case> cases = {
      {"Lan Tran (you)", "Lan Tran"},
      {"  Lan Tran (You, admin)", "Lan Tran"},
      {"Lan (you, he/him)", std::nullopt},
      {"Lan (you, )", std::nullopt},
      {"Lan (you,admin", std::nullopt},
      {"Lan (your team)", std::nullopt},
      {"(you)", std::nullopt},
      {"Lan (YOU)", "Lan"},
      {"Lan (you) and Minh (you)", "Lan"},
      {"Lan (you", std::nullopt},
      // Lower-casing grows or shrinks these names; the name comes out
      // whole all the same.
      {"İstanbul Ekibi (you)", "İstanbul Ekibi"},
      {"İİİ (you, admin)", "İİİ"},
      {"ẞob (you)", "ẞob"},
      {"\u212A\u212A\u212A\u212A Lan (you)", "\u212A\u212A\u212A\u212A Lan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_slack_self_name(node("Text", c.name), "you"), c.self) << c.name;
  }
}

// Names where a search without lower-casing every name could part from the
// lower-cased one: characters that lower-case into other lengths or to
// ASCII, look-alikes of the marker, marks, white space and bytes that are
// not UTF-8.
TEST(SlackSelfName, SearchAnswersAsLowerCasingEveryNameWould) {
  struct Case {
    std::string name;
    std::string marker;
    std::optional<std::string> self;
  };
  const std::vector<Case> cases = {
      {"Lan (Y\xC3\x96U)", "you", std::nullopt},            // Ö is not o
      {"Lan (\xEF\xBC\xB9OU)", "you", std::nullopt},       // a full-width Y
      {"Lan (y\xCC\x81ou)", "you", std::nullopt},           // a mark inside the word
      {"Lan (you\xCC\x81)", "you", std::nullopt},           // a mark after it: no ")" next
      // Capital sigmas lower-case by their context.
      {"\xCE\xA3\xCE\xA3 (you)", "you", "\xCE\xA3\xCE\xA3"},
      {"Lan\xFF (you)", "you", "Lan\xEF\xBF\xBD"},           // a stray byte reads as U+FFFD
      {"Lan (you\xFF)", "you", std::nullopt},
      {"\xE2\x80 (YOU)", "you", "\xEF\xBF\xBD"},
      {"Lan\xC2\xA0(you)", "you", std::nullopt},           // a no-break space is no blank
      {"\xE3\x80\x80Lan (you)\xE3\x80\x80", "you", "Lan"},
      {"Lan (you,\xE2\x80\x83" "admin\xE2\x80\x83)", "you", "Lan"},
      {"Lan (you, \xD9\xA3)", "you", "Lan"},               // an Arabic-Indic digit counts
      {"Lan (\xE2\x84\xAA)", "k", "Lan"},                 // the Kelvin sign lower-cases to k
      {"Lan (K)", "\xE2\x84\xAA", "Lan"},
      {"Lan (\xC4\xB0)", "i", std::nullopt},              // İ becomes i and a dot above
      {"Lan (I)", "i", "Lan"},
      {"\xC3\x89mile (\xC3\x89quipe)", "\xC3\xA9quipe", "\xC3\x89mile"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_slack_self_name(node("Text", c.name), c.marker), c.self)
        << ::testing::PrintToString(c.name) << " / " << c.marker;
  }
}

TEST(SlackSelfName, FirstAcceptedNodeInPreOrderAndARejectedNodeStillSearchesBelow) {
  const UiaNode tree = node("Window", "", {
      node("Group", "Minh (you, she/her)", {node("Text", "Minh (you)")}),
      node("Text", "Lan (you)"),
  });
  EXPECT_EQ(find_slack_self_name(tree, " YOU "), "Minh");
  EXPECT_EQ(find_slack_self_name(tree, "  "), std::nullopt);
  EXPECT_EQ(find_slack_self_name(node("Text", "nobody"), "you"), std::nullopt);
}

TEST(SlackTitleLabel, PartBeforeTheFirstDash) {
  struct Case {
    std::string title;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"general - Acme - Slack", "general"},
      {"  Slack  ", "Slack"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {" - Acme - Slack", ""},
      {"a-b - Slack", "a-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(slack_title_label(c.title), c.label) << c.title;
}

}  // namespace
}  // namespace talvex
