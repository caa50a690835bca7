#include "channels/chat_records.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace talvex {
namespace {

// --- scopes and error texts -------------------------------------------------

TEST(ScopeTest, EveryScopeParsesFromItsOwnName) {
  const std::vector<std::pair<Scope, std::string_view>> cases = {
      {Scope::auto_, "auto"},    {Scope::channel, "channel"},
      {Scope::thread, "thread"}, {Scope::selected, "selected"},
      {Scope::entire, "entire"}, {Scope::focused_conversation, "focused_conversation"},
  };
  for (const auto& [scope, name] : cases) {
    EXPECT_EQ(scope_name(scope), name);
    ChannelResult<Scope> parsed = parse_scope(name);
    ASSERT_TRUE(parsed.ok()) << name;
    EXPECT_EQ(*parsed, scope) << name;
  }
}

TEST(ScopeTest, AnyOtherTextIsUnsupportedCarryingTheTextUnchanged) {
  for (std::string_view text :
       {"Thread", "", " auto", "auto ", "AUTO", "focused-conversation", "dm"}) {
    ChannelResult<Scope> parsed = parse_scope(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), ChannelError::unsupported_scope(std::string(text)));
  }
  // The empty text leaves nothing after the colon and blank.
  EXPECT_EQ(channel_error_to_string(parse_scope("").error()), "Unsupported scope: ");
}

TEST(ChannelErrorTest, EachVariantHasItsText) {
  const std::vector<std::pair<ChannelError, std::string>> cases = {
      {ChannelError::unknown_channel("telegram"), "Unknown channel: telegram"},
      {ChannelError::unsupported_scope("thread"), "Unsupported scope: thread"},
      {ChannelError::not_running("Zalo"), "Zalo isn't running, or its window couldn't be found."},
      {ChannelError::needs_accessibility("Slack"), "Slack needs Accessibility permission."},
      // Other is the text itself; braces in it are not a format.
      {ChannelError::other("Message box not found {}."), "Message box not found {}."},
      {ChannelError::other(""), ""},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(channel_error_to_string(error), text);
}

// --- written forms ----------------------------------------------------------

Message sample_message() {
  return Message{.author = "Linh",
                 .time = "Today 9:41",
                 .text = "Ship it?",
                 .is_self = true,
                 .reactions = {Reaction{.emoji = "👍", .reactors = {"An", "Bao"}, .count = 2},
                               Reaction{.emoji = "🎉", .reactors = {}, .count = 1}}};
}

ConversationRead sample_read() {
  return ConversationRead{.trusted = true,
                          .pid = 4242,
                          .conversation = "#release",
                          .kind = ConversationKind::group,
                          .scope = Scope::thread,
                          .messages = {sample_message()},
                          .note = "Only the last day.",
                          .coverage = Coverage{.found = true, .read = 1, .total = 12},
                          .currentUser = "Linh"};
}

TEST(ChatRecordsJsonTest, ConversationReadKeepsKeyOrderAndEveryValue) {
  EXPECT_EQ(serialize_conversation_read(sample_read()),
            R"({"trusted":true,"pid":4242,"conversation":"#release","kind":"group",)"
            R"("scope":"thread","messages":[{"author":"Linh","time":"Today 9:41",)"
            R"("text":"Ship it?","is_self":true,"reactions":[{"emoji":"👍",)"
            R"("reactors":["An","Bao"],"count":2},{"emoji":"🎉","reactors":[],"count":1}]}],)"
            R"("note":"Only the last day.","coverage":{"found":true,"read":1,"total":12},)"
            R"("currentUser":"Linh"})");
}

TEST(ChatRecordsJsonTest, AbsentValuesAreWrittenAsNullNeverLeftOut) {
  ConversationRead untrusted;
  untrusted.note = "Slack isn't open.";
  EXPECT_EQ(serialize_conversation_read(untrusted),
            R"({"trusted":false,"pid":0,"conversation":null,"kind":null,"scope":"auto",)"
            R"("messages":[],"note":"Slack isn't open.",)"
            R"("coverage":{"found":false,"read":0,"total":null},"currentUser":null})");
  EXPECT_EQ(serialize_read_progress(ReadProgress{.phase = "rewind", .read = 0, .total = {}}),
            R"({"phase":"rewind","read":0,"total":null})");
}

TEST(ChatRecordsJsonTest, ExtremeNumbersStayExact) {
  ConversationRead read;
  read.pid = -2147483647 - 1;
  read.coverage = Coverage{.found = true, .read = 18446744073709551615u, .total = 0};
  const std::string text = serialize_conversation_read(read);
  EXPECT_NE(text.find(R"("pid":-2147483648,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("coverage":{"found":true,"read":18446744073709551615,"total":0})"),
            std::string::npos)
      << text;
}

TEST(ChatRecordsJsonTest, DefaultStatus) {
  EXPECT_EQ(serialize_channel_status(channel_default_status()),
            R"({"trusted":true,"running":true,"pid":null,"surface":"unknown",)"
            R"("note":"","settingsUrl":""})");
}

TEST(ChatRecordsJsonTest, SurfaceHasThreeShapes) {
  const std::vector<std::pair<Surface, std::string>> cases = {
      {Surface::conversation(ConversationKind::dm), R"({"conversation":{"kind":"dm"}})"},
      {Surface::conversation(ConversationKind::group), R"({"conversation":{"kind":"group"}})"},
      {Surface::unsupported("Open a chat first."), R"({"unsupported":"Open a chat first."})"},
      {Surface::unknown(), R"("unknown")"},
  };
  for (const auto& [surface, text] : cases)
    EXPECT_EQ(json::to_compact(to_json_value(surface)), text);

  ChannelStatus probed{.trusted = true,
                       .running = true,
                       .pid = 77,
                       .surface = Surface::conversation(ConversationKind::dm),
                       .note = "n",
                       .settingsUrl = "ms-settings:privacy"};
  EXPECT_EQ(serialize_channel_status(probed),
            R"({"trusted":true,"running":true,"pid":77,"surface":{"conversation":{"kind":"dm"}},)"
            R"("note":"n","settingsUrl":"ms-settings:privacy"})");
}

TEST(ChatRecordsJsonTest, InsertResultAndProgress) {
  EXPECT_EQ(serialize_insert_result(
                InsertResult{.inserted = false, .copied = true, .note = "Copied; paste it."}),
            R"({"inserted":false,"copied":true,"note":"Copied; paste it."})");
  EXPECT_EQ(serialize_read_progress(ReadProgress{.phase = "play", .read = 40, .total = 57}),
            R"({"phase":"play","read":40,"total":57})");
}

TEST(ChatRecordsJsonTest, SortedValueOrdersTheKeysOfEveryObject) {
  EXPECT_EQ(json::to_compact(conversation_read_to_value(sample_read())),
            R"({"conversation":"#release","coverage":{"found":true,"read":1,"total":12},)"
            R"("currentUser":"Linh","kind":"group","messages":[{"author":"Linh",)"
            R"("is_self":true,"reactions":[{"count":2,"emoji":"👍","reactors":["An","Bao"]},)"
            R"({"count":1,"emoji":"🎉","reactors":[]}],"text":"Ship it?","time":"Today 9:41"}],)"
            R"("note":"Only the last day.","pid":4242,"scope":"thread","trusted":true})");
}

TEST(ChatRecordsJsonTest, InvalidUtf8IsWrittenAsReplacementCharacter) {
  ConversationRead read;
  read.messages.push_back(
      Message{.author = "A\xC3", .time = "", .text = "ok\xFF!", .is_self = false, .reactions = {}});
  std::string compact;
  ASSERT_NO_THROW(compact = serialize_conversation_read(read));
  EXPECT_NE(compact.find("\"author\":\"A\xEF\xBF\xBD\",\"time\":\"\",\"text\":\"ok\xEF\xBF\xBD!\""),
            std::string::npos)
      << compact;
  std::string sorted;
  ASSERT_NO_THROW(sorted = json::to_compact(conversation_read_to_value(read)));
  EXPECT_NE(sorted.find("\"text\":\"ok\xEF\xBF\xBD!\""), std::string::npos) << sorted;
}

// --- reading messages and reactions -----------------------------------------

json::Read<Message> read_message_text(std::string_view text) {
  json::Read<json::Node> node = json::parse(text);
  if (!node) return fail(std::move(node).error());
  return read_message(*node);
}

json::Read<Reaction> read_reaction_text(std::string_view text) {
  json::Read<json::Node> node = json::parse(text);
  if (!node) return fail(std::move(node).error());
  return read_reaction(*node);
}

Message plain(std::string author, std::string time, std::string text, bool is_self = false) {
  return Message{.author = std::move(author),
                 .time = std::move(time),
                 .text = std::move(text),
                 .is_self = is_self,
                 .reactions = {}};
}

TEST(ReadMessageTest, AcceptedForms) {
  Message with_reaction = plain("Linh", "9:41", "hi", true);
  with_reaction.reactions = {Reaction{.emoji = "👍", .reactors = {"An"}, .count = 1}};

  const std::vector<std::pair<std::string_view, Message>> cases = {
      // Only the required keys; the time may be empty.
      {R"({"author":"Linh","time":"","text":"hi"})", plain("Linh", "", "hi")},
      // Keys in any order, unknown keys skipped whatever their type.
      {R"({"text":"hi","extra":[1,{"a":null}],"time":"9:41","author":"Linh","is_self":true,)"
       R"("reactions":[{"emoji":"👍","reactors":["An"],"count":1,"skin":"x"}]})",
       with_reaction},
      // Array form: three to five values in key order; reactions may be arrays too.
      {R"(["Linh","9:41","hi"])", plain("Linh", "9:41", "hi")},
      {R"(["Linh","9:41","hi",true])", plain("Linh", "9:41", "hi", true)},
      {R"(["Linh","9:41","hi",true,[["👍",["An"],1]]])", with_reaction},
  };
  for (const auto& [text, expected] : cases) {
    json::Read<Message> read = read_message_text(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error().to_string();
    EXPECT_EQ(*read, expected) << text;
  }
}

TEST(ReadMessageTest, RejectedForms) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {R"({"author":"Linh","text":"hi"})", "missing field `time`"},
      {R"({"author":"Linh","time":"","text":"hi","text":"again"})", "duplicate field `text`"},
      {R"({"author":"Linh","time":9,"text":"hi"})", "invalid type: integer `9`, expected a string"},
      {R"({"author":"Linh","time":"","text":null})", "invalid type: null, expected a string"},
      {R"({"author":"Linh","time":"","text":"hi","is_self":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      // Left out is false, but null is not a boolean.
      {R"({"author":"Linh","time":"","text":"hi","is_self":null})",
       "invalid type: null, expected a boolean"},
      {R"({"author":"Linh","time":"","text":"hi","reactions":{}})",
       "invalid type: map, expected a sequence"},
      {R"(["Linh","9:41"])", "invalid length 2, expected struct Message with 5 elements"},
      {R"(["Linh","9:41","hi",false,[],"more"])",
       "invalid length 6, expected struct Message with 5 elements"},
      {R"("Linh: hi")", "invalid type: string \"Linh: hi\", expected struct Message"},
  };
  for (const auto& [text, message] : cases) {
    json::Read<Message> read = read_message_text(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

TEST(ReadMessageTest, ReactionNeedsAllThreeFields) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {R"({"emoji":"👍","reactors":[]})", "missing field `count`"},
      {R"({"emoji":"👍","count":1})", "missing field `reactors`"},
      {R"({"emoji":"👍","reactors":[],"count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"emoji":"👍","reactors":[],"count":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"emoji":"👍","reactors":[3],"count":1})", "invalid type: integer `3`, expected a string"},
      {R"(["👍",[]])", "invalid length 2, expected struct Reaction with 3 elements"},
      {R"(["👍",[],1,"x"])", "invalid length 4, expected struct Reaction with 3 elements"},
  };
  for (const auto& [text, message] : cases) {
    json::Read<Reaction> read = read_reaction_text(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }

  json::Read<Reaction> array = read_reaction_text(R"(["🎉",["An","Bao"],18446744073709551615])");
  ASSERT_TRUE(array.ok()) << array.error().to_string();
  EXPECT_EQ(*array,
            (Reaction{.emoji = "🎉", .reactors = {"An", "Bao"}, .count = 18446744073709551615u}));
}

TEST(ReadMessageTest, OneBadMessageFailsTheWholeList) {
  json::Read<json::Node> good =
      json::parse(R"([{"author":"A","time":"","text":"1"},["B","","2"]])");
  ASSERT_TRUE(good.ok());
  json::Read<std::vector<Message>> list = read_messages(*good);
  ASSERT_TRUE(list.ok()) << list.error().to_string();
  EXPECT_EQ(*list, (std::vector<Message>{plain("A", "", "1"), plain("B", "", "2")}));

  json::Read<json::Node> bad = json::parse(
      "[{\"author\":\"A\",\"time\":\"\",\"text\":\"1\"},\n {\"author\":\"B\",\"text\":\"2\"}]");
  ASSERT_TRUE(bad.ok());
  json::Read<std::vector<Message>> failed = read_messages(*bad);
  ASSERT_FALSE(failed.ok());
  // The error points at the message that lacks its time.
  EXPECT_EQ(failed.error().to_string(), "missing field `time` at line 2 column 2");

  json::Read<json::Node> not_a_list = json::parse(R"({"author":"A","time":"","text":"1"})");
  ASSERT_TRUE(not_a_list.ok());
  EXPECT_FALSE(read_messages(*not_a_list).ok());
}

TEST(ReadMessageTest, ReadsWhatTheWriterWrote) {
  json::Read<json::Node> node = json::from_value(to_json_value(sample_message()));
  ASSERT_TRUE(node.ok());
  json::Read<Message> read = read_message(*node);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(*read, sample_message());
}

}  // namespace
}  // namespace talvex
