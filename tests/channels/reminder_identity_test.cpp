// The user's own name and the mentions that make a conversation concern the
// user, as the reminders' capture reads them.

#include "channels/reminder_identity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvex {
namespace {

Message by(std::string author, std::string text = "hi") {
  Message m;
  m.author = std::move(author);
  m.text = std::move(text);
  return m;
}

TEST(InferDmSelfName, TheOneOtherAuthorOfADirectConversation) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
    std::vector<Message> messages;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"partner in other case, one other author", "Bob (DM)", {by("bob"), by("Carol")}, "Carol"},
      {"two other authors", "Bob (DM)", {by("bob"), by("Carol"), by("Dan")}, std::nullopt},
      {"the same author in two letter cases", "Bob", {by(" Carol "), by("CAROL"), by("Bob")},
       "Carol"},
      {"blank authors are skipped", "  Bob  (DM) ", {by("  "), by("Ann"), by("bob")}, "Ann"},
      {"only the partner spoke", "Bob (DM)", {by("Bob"), by("BOB")}, std::nullopt},
      {"no label", std::nullopt, {by("Ann")}, std::nullopt},
      {"a label that is only the mark", " (DM) ", {by("Ann")}, std::nullopt},
      {"the mark in other case stays part of the name", "Bob (dm)", {by("Bob"), by("Ann")},
       std::nullopt},
      {"Unicode lower-casing", "ĐỨC (DM)", {by("đức"), by("Lan")}, "Lan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infer_dm_self_name(c.label, c.messages), c.expected) << c.name;
  }
}

TEST(MentionsEverybody, NeedsAWordEndAfterTheMention) {
  struct Case {
    const char* text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"@here, please look", true},
      {"deploy now @ALL", true},
      {"@heres the thing", false},
      {"@here_x", false},
      {"@alléa", false},
      {"@all-hands at 3", true},
      {"@allow me, then @all.", true},
      {"@everyone2", false},
      {"@Channel!", true},
      {"@all\u4e2d", false},  // a letter of another script
      {"@all\u0663", false},  // an Arabic-Indic digit
      {"mail@here", true},    // no check before the mention
      {"@ here", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mentions_everybody(c.text), c.expected) << c.text;
}

TEST(MentionsOwnName, IsAPlainSubstringTestOfTheTrimmedName) {
  EXPECT_TRUE(mentions_own_name("cc @annabel", std::string("Anna")));
  EXPECT_TRUE(mentions_own_name("@ANNA can you", std::string("  anna ")));
  EXPECT_FALSE(mentions_own_name("Anna can you", std::string("Anna")));
  EXPECT_FALSE(mentions_own_name("@", std::string("   ")));
  EXPECT_FALSE(mentions_own_name("@anna", std::nullopt));
}

TEST(MarkOwnMessages, ByTheTrimmedNameInAnyCaseKeepingOwnOnes) {
  std::vector<Message> messages = {by(" ANNA "), by("Bob"), by("Anna B")};
  messages[1].is_self = true;
  mark_own_messages(messages, std::string(" anna"));
  EXPECT_TRUE(messages[0].is_self);
  EXPECT_TRUE(messages[1].is_self);
  EXPECT_FALSE(messages[2].is_self);

  std::vector<Message> unnamed = {by("")};
  mark_own_messages(unnamed, std::string("  "));
  EXPECT_FALSE(unnamed[0].is_self);
}

TEST(CaptureDisplayName, TheTrimmedNameElseMe) {
  EXPECT_EQ(capture_display_name(std::string(" Anna ")), "Anna");
  EXPECT_EQ(capture_display_name(std::string(" ")), "Me");
  EXPECT_EQ(capture_display_name(std::nullopt), "Me");
}

}  // namespace
}  // namespace talvex
