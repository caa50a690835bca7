// The capture of the conversation in front: keys, preparation and
// relevance, the content fingerprint, the buffer's rules, and the capture's
// steps with the read and the foreground check.

#include "reminders/conversation_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fake/clock.hpp"
#include "reminders/siphash.hpp"
#include "support/printers.hpp"

namespace talvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Message by(std::string author, std::string text, bool is_self = false) {
  Message m;
  m.author = std::move(author);
  m.text = std::move(text);
  m.is_self = is_self;
  return m;
}

CapturedConversation slack_channel(std::vector<Message> messages,
                                   std::optional<std::string> own = "Anna") {
  return CapturedConversation{.label = "design-team",
                              .app = ChatApp::slack,
                              .messages = std::move(messages),
                              .own_name = std::move(own),
                              .always_relevant = false,
                              .is_dm = false};
}

TEST(ConversationKey, FormatAndApp) {
  EXPECT_EQ(format_conversation_key("design-team", ChatApp::slack), "slack:design-team");
  EXPECT_EQ(format_conversation_key("Mẹ: nhà", ChatApp::whatsapp), "whatsapp:Mẹ: nhà");

  struct Case {
    const char* key;
    std::optional<ChatApp> app;
  };
  const std::vector<Case> cases = {
      {"whatsapp:Family", ChatApp::whatsapp},
      {"slack", ChatApp::slack},
      {"zalo:a:b", ChatApp::zalo},
      {"Slack:general", std::nullopt},
      {"teams:x", std::nullopt},
      {"", std::nullopt},
      {":slack", std::nullopt},
      {"slack :x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_conversation_key_app(c.key), c.app) << c.key;
}

TEST(SipHash13, KnownVectorsWithTheZeroKey) {
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
  EXPECT_EQ(siphash13(std::string(8, '\0')), 0xbd60acb658c79e45ULL);
  std::string fifteen;
  for (char c = 0; c < 15; ++c) fifteen += c;
  EXPECT_EQ(siphash13(fifteen), 0xf30eb725bb91c9eaULL);
  // Split writes give the same digest as one.
  SipHasher13 split;
  split.write(fifteen.substr(0, 3));
  split.write(fifteen.substr(3));
  EXPECT_EQ(split.finish(), siphash13(fifteen));
}

TEST(CaptureFingerprint, LaysOutCountAuthorsAndTexts) {
  // No messages: the count 0 as eight zero bytes.
  EXPECT_EQ(capture_fingerprint({}), 0xbd60acb658c79e45ULL);
  const std::vector<Message> one = {by("Ann", "Hi")};
  EXPECT_EQ(capture_fingerprint(one), 0x87faabfbdaebf1eaULL);
  const std::vector<Message> blank = {by("", "")};
  EXPECT_EQ(capture_fingerprint(blank), 0x5b6007bd32a40788ULL);
  const std::vector<Message> two = {by("Ann", "Hi"), by("Bo", "")};
  EXPECT_EQ(capture_fingerprint(two), 0x825f95e61d860f51ULL);

  // Times, own flags and reactions take no part; a moved separator does.
  std::vector<Message> dressed = one;
  dressed[0].time = "9:41 AM";
  dressed[0].is_self = true;
  dressed[0].reactions.push_back({"👍", {"Bo"}, 1});
  EXPECT_EQ(capture_fingerprint(dressed), capture_fingerprint(one));
  const std::vector<Message> shifted = {by("AnnH", "i")};
  EXPECT_NE(capture_fingerprint(shifted), capture_fingerprint(one));
}

TEST(AssessCaptureRelevance, AGroupConversationNeedsTheUserInIt) {
  std::vector<Message> chatter;
  for (int i = 0; i < 40; ++i) chatter.push_back(by("Bob", "status " + std::to_string(i)));

  struct Case {
    const char* name;
    Message extra;  // put first: the 41st message from the end
    bool first_kept_makes_relevant;
  };
  const std::vector<Case> cases = {
      {"an own message", by("anna", "done"), true},
      {"a mention of everybody", by("Bob", "@here, look"), true},
      {"a mention of the user", by("Bob", "@annabel look"), true},
      {"nothing for the user", by("Bob", "@heres look"), false},
  };
  for (const Case& c : cases) {
    // Among the last 40 it counts...
    std::vector<Message> recent = chatter;
    recent.back() = c.extra;
    EXPECT_EQ(assess_capture_relevance(slack_channel(recent)).relevant,
              c.first_kept_makes_relevant)
        << c.name;
    // ...41st from the end it does not.
    std::vector<Message> old = chatter;
    old.insert(old.begin(), c.extra);
    AssessedCapture assessed = assess_capture_relevance(slack_channel(old));
    EXPECT_FALSE(assessed.relevant) << c.name;
    EXPECT_EQ(assessed.capture.messages.size(), 40u) << c.name;
    EXPECT_EQ(assessed.capture.messages.front().text, "status 0") << c.name;
  }
  EXPECT_EQ(assess_capture_relevance(slack_channel(chatter)).capture.messages.size(), 40u);

  CapturedConversation dm = slack_channel({by("Bob", "hi")});
  dm.always_relevant = true;
  EXPECT_TRUE(assess_capture_relevance(dm).relevant);
}

TEST(AssessCaptureRelevance, NamesOwnAndBlankAuthors) {
  AssessedCapture named = assess_capture_relevance(
      slack_channel({by(" ANNA ", "a"), by("", "b", true), by(" ", "c"), by("Bob", "d")}, " Anna "));
  EXPECT_THAT(named.capture.messages,
              ElementsAre(by("Anna", "a", true), by("Anna", "b", true), by("design-team", "c"),
                          by("Bob", "d")));
  EXPECT_EQ(named.capture.own_name, "Anna");
  EXPECT_TRUE(named.relevant);

  AssessedCapture unnamed =
      assess_capture_relevance(slack_channel({by("", "b", true), by("Bob", "d")}, std::nullopt));
  EXPECT_THAT(unnamed.capture.messages, ElementsAre(by("Me", "b", true), by("Bob", "d")));
  EXPECT_EQ(unnamed.capture.own_name, "Me");
}

TEST(KeepLastMessages, FortyAtMost) {
  std::vector<Message> forty(40, by("a", "b"));
  EXPECT_EQ(keep_last_messages(forty).size(), 40u);
  std::vector<Message> more = forty;
  more.insert(more.begin(), by("first", "x"));
  std::vector<Message> kept = keep_last_messages(more);
  ASSERT_EQ(kept.size(), 40u);
  EXPECT_EQ(kept.front(), by("a", "b"));
}

CaptureEntry entry(std::string label, std::int64_t at, std::string text = "hello") {
  CapturedConversation c = slack_channel({by("Bob", std::move(text))});
  c.label = std::move(label);
  return make_capture_snapshot(c, at);
}

TEST(CaptureBuffer, SameContentOnlyMovesTheTime) {
  CaptureBuffer buffer;
  insert_capture(buffer, entry("a", 100));
  mark_capture_analysed(buffer, "slack:a", entry("a", 0).fingerprint);
  EXPECT_THAT(changed_captures(buffer), IsEmpty());

  insert_capture(buffer, entry("a", 200));
  std::vector<CaptureEntry> all = captures_in_key_set(buffer, {"slack:a"});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].captured_at, 200);
  EXPECT_FALSE(all[0].changed());

  insert_capture(buffer, entry("a", 300, "changed"));
  std::vector<CaptureEntry> changed = changed_captures(buffer);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].messages[0].text, "changed");
  EXPECT_EQ(changed[0].analysed_fingerprint, std::nullopt);
}

TEST(CaptureBuffer, MarkingNeedsTheSameContent) {
  CaptureBuffer buffer;
  const CaptureEntry before = entry("a", 100);
  insert_capture(buffer, before);
  insert_capture(buffer, entry("a", 110, "newer"));  // captured while the detection ran
  mark_capture_analysed(buffer, "slack:a", before.fingerprint);
  EXPECT_EQ(changed_captures(buffer).size(), 1u);
  mark_capture_analysed(buffer, "slack:nobody", before.fingerprint);
  EXPECT_EQ(capture_count(buffer), 1u);
}

TEST(CaptureBuffer, TheTwentyFirstKeyEvictsTheOldest) {
  CaptureBuffer buffer;
  for (int i = 0; i < 20; ++i) insert_capture(buffer, entry("c" + std::to_string(i), 1000 - i));
  // c19 was captured longest ago.
  insert_capture(buffer, entry("c5", 5000, "again"));
  EXPECT_EQ(capture_count(buffer), 20u);
  insert_capture(buffer, entry("new", 6000));
  EXPECT_EQ(capture_count(buffer), 20u);
  EXPECT_THAT(captures_in_key_set(buffer, {"slack:c19"}), IsEmpty());
  EXPECT_EQ(captures_in_key_set(buffer, {"slack:c18", "slack:new", "slack:c5"}).size(), 3u);
}

ConversationRead read_of(std::optional<std::string> label, std::vector<Message> messages) {
  ConversationRead r;
  r.trusted = true;
  r.conversation = std::move(label);
  r.messages = std::move(messages);
  return r;
}

TEST(CaptureFromRead, FlagsAndOwnNamePerApp) {
  const auto none = [] { return std::optional<std::string>(); };

  auto slack_dm = capture_from_read(ChatApp::slack,
                                    read_of("  Bob (DM) ", {by("bob", "x"), by("Carol", "y")}), none);
  ASSERT_TRUE(slack_dm);
  EXPECT_EQ(slack_dm->label, "Bob (DM)");
  EXPECT_TRUE(slack_dm->is_dm);
  EXPECT_TRUE(slack_dm->always_relevant);
  EXPECT_EQ(slack_dm->own_name, "Carol");

  auto slack_channel_read = capture_from_read(ChatApp::slack, read_of("general", {}), none);
  ASSERT_TRUE(slack_channel_read);
  EXPECT_FALSE(slack_channel_read->is_dm);
  EXPECT_FALSE(slack_channel_read->always_relevant);

  ConversationRead group = read_of("Nhà", {by("Mẹ", "x")});
  group.kind = ConversationKind::group;
  auto zalo = capture_from_read(ChatApp::zalo, group, none);
  ASSERT_TRUE(zalo);
  EXPECT_FALSE(zalo->is_dm);
  EXPECT_TRUE(zalo->always_relevant);

  // The read's own name first, then the channel's, then the guess.
  ConversationRead dm = read_of("Mẹ", {by("Mẹ", "x"), by("Lan", "y")});
  dm.kind = ConversationKind::dm;
  auto guessed = capture_from_read(ChatApp::whatsapp, dm, none);
  EXPECT_EQ(guessed->own_name, "Lan");
  auto configured = capture_from_read(ChatApp::whatsapp, dm, [] { return std::optional<std::string>("Me Lan"); });
  EXPECT_EQ(configured->own_name, "Me Lan");
  dm.currentUser = "Lan T";
  EXPECT_EQ(capture_from_read(ChatApp::whatsapp, dm, none)->own_name, "Lan T");

  ConversationRead untrusted = read_of("general", {});
  untrusted.trusted = false;
  EXPECT_FALSE(capture_from_read(ChatApp::slack, untrusted, none));
  EXPECT_FALSE(capture_from_read(ChatApp::slack, read_of("  ", {}), none));
  EXPECT_FALSE(capture_from_read(ChatApp::slack, read_of(std::nullopt, {}), none));
  EXPECT_FALSE(capture_from_read(ChatApp::slack, fail(ChannelError::not_running("Slack")), none));
}

class Capture : public ::testing::Test {
 protected:
  CaptureSources sources(std::optional<CapturedConversation> read,
                         std::optional<ConversationKey> in_front) {
    return {.read = [read](ChatApp) { return read; },
            .foreground = [in_front] { return in_front; }};
  }

  platform::FakeClock clock{os::Clock::unix_time{std::chrono::seconds(1'710'000'000)}};
  CaptureBuffer buffer;
  ConversationKey key{"Family", ChatApp::whatsapp};
};

TEST_F(Capture, StoresUnderTheReadsLabelWhenStillInFront) {
  CapturedConversation read{.label = "Family group",
                            .app = ChatApp::whatsapp,
                            .messages = {by("Mẹ", "về chưa")},
                            .own_name = std::nullopt,
                            .always_relevant = true,
                            .is_dm = false};
  capture_conversation(key, CaptureReason::edge, buffer, clock, sources(read, key));
  std::vector<CaptureEntry> stored = changed_captures(buffer);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(format_conversation_key(stored[0].label, stored[0].app), "whatsapp:Family group");
  EXPECT_EQ(stored[0].captured_at, 1'710'000'000);
  EXPECT_EQ(stored[0].own_name, "Me");
}

TEST_F(Capture, NothingWhenTheUserMovedAwayOrTheReadGaveNothing) {
  CapturedConversation read{.label = "Family",
                            .app = ChatApp::whatsapp,
                            .messages = {by("Mẹ", "x")},
                            .own_name = std::nullopt,
                            .always_relevant = true,
                            .is_dm = false};
  capture_conversation(key, CaptureReason::edge, buffer, clock,
                       sources(read, ConversationKey{"Family ", ChatApp::whatsapp}));
  capture_conversation(key, CaptureReason::refresh, buffer, clock,
                       sources(read, ConversationKey{"Family", ChatApp::zalo}));
  capture_conversation(key, CaptureReason::refresh, buffer, clock, sources(read, std::nullopt));
  capture_conversation(key, CaptureReason::edge, buffer, clock, sources(std::nullopt, key));
  CapturedConversation quiet = read;
  quiet.app = ChatApp::slack;
  quiet.always_relevant = false;
  capture_conversation({"Family", ChatApp::slack}, CaptureReason::edge, buffer, clock,
                       sources(quiet, ConversationKey{"Family", ChatApp::slack}));
  EXPECT_EQ(capture_count(buffer), 0u);
}

}  // namespace
}  // namespace talvex
