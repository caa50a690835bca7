#include "ai/ai_transcript.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace talvex {
namespace {

constexpr TranscriptFormat TIMED{
    .with_time = true, .with_reactions = false, .escape_newlines = false};
constexpr TranscriptFormat PLAIN_WITH_REACTIONS{
    .with_time = false, .with_reactions = true, .escape_newlines = false};
constexpr TranscriptFormat TIMED_ESCAPED{
    .with_time = true, .with_reactions = true, .escape_newlines = true};

Message msg(std::string author, std::string time, std::string text,
            std::vector<Reaction> reactions = {}, bool is_self = false) {
  return Message{.author = std::move(author),
                 .time = std::move(time),
                 .text = std::move(text),
                 .is_self = is_self,
                 .reactions = std::move(reactions)};
}

const Reaction THUMBS_BY_ANN_BO{.emoji = "\U0001F44D", .reactors = {"Ann", "Bo"}, .count = 2};
const Reaction PARTY_COUNT_ONLY{.emoji = "\U0001F389", .reactors = {}, .count = 3};

TEST(TranscriptLineTest, Forms) {
  struct Case {
    std::string_view name;
    Message message;
    TranscriptFormat format;
    std::string_view line;
  };
  const std::vector<Case> cases = {
      {"timed", msg("Ann", "9:41 AM", "Ship it?"), POPUP_TRANSCRIPT, "[9:41 AM] Ann: Ship it?"},
      {"empty time and author", msg("", "", "hi"), POPUP_TRANSCRIPT, "[?] ?: hi"},
      {"empty text stays empty", msg("Ann", "9:41", ""), POPUP_TRANSCRIPT, "[9:41] Ann: "},
      {"blanks are no empty value", msg(" ", " ", " x "), POPUP_TRANSCRIPT, "[ ]  :  x "},
      {"line breaks kept unescaped", msg("Ann", "9:41", "a\nb"), POPUP_TRANSCRIPT,
       "[9:41] Ann: a\nb"},
      {"own message unmarked", msg("Me", "9:41", "ok", {}, true), POPUP_TRANSCRIPT,
       "[9:41] Me: ok"},
      {"reactors named", msg("Ann", "9:41", "ok", {THUMBS_BY_ANN_BO}), POPUP_TRANSCRIPT,
       "[9:41] Ann: ok  [reactions: \U0001F44D Ann, Bo]"},
      {"two reactions", msg("Ann", "9:41", "ok", {THUMBS_BY_ANN_BO, PARTY_COUNT_ONLY}),
       POPUP_TRANSCRIPT, "[9:41] Ann: ok  [reactions: \U0001F44D Ann, Bo \u00B7 \U0001F389 3]"},
      {"timed without the reactions flag", msg("Ann", "9:41", "ok", {THUMBS_BY_ANN_BO}), TIMED,
       "[9:41] Ann: ok"},
      {"plain", msg("Ann", "9:41", "ok"), DETECTION_TRANSCRIPT, "Ann: ok"},
      {"plain keeps an empty author empty", msg("", "", "ok"), DETECTION_TRANSCRIPT, ": ok"},
      {"plain never has reactions", msg("Ann", "9:41", "ok", {THUMBS_BY_ANN_BO}),
       PLAIN_WITH_REACTIONS, "Ann: ok"},
      {"plain escaped", msg("A\nn", "9:41", "a\r\nb\nc\rd"), DETECTION_TRANSCRIPT,
       "A\\nn: a\\nb\\nc\\nd"},
      // The suffix is never escaped; time and author are.
      {"timed escaped",
       msg("A\rn", "9\n41", "x\r\n", {Reaction{.emoji = "a\nb", .reactors = {}, .count = 1}}),
       TIMED_ESCAPED, "[9\\n41] A\\nn: x\\n  [reactions: a\nb 1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_transcript_line(c.message, c.format), c.line) << c.name;
  }
}

TEST(TranscriptLineTest, ReactionParts) {
  EXPECT_EQ(format_reaction_labels(THUMBS_BY_ANN_BO), "\U0001F44D Ann, Bo");
  EXPECT_EQ(format_reaction_labels(PARTY_COUNT_ONLY), "\U0001F389 3");
  // The reactors win over the count when both are given.
  EXPECT_EQ(format_reaction_labels(Reaction{.emoji = "+1", .reactors = {"Ann"}, .count = 9}),
            "+1 Ann");
  EXPECT_EQ(format_reaction_labels(Reaction{.emoji = "", .reactors = {}, .count = 0}), " 0");
  EXPECT_EQ(format_reactions_suffix({}), "");
  const std::vector<Reaction> one = {PARTY_COUNT_ONLY};
  EXPECT_EQ(format_reactions_suffix(one), "  [reactions: \U0001F389 3]");
}

TEST(TranscriptTest, EscapeLineBreaks) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""},
      {"plain", "plain"},
      {"\r\n", "\\n"},
      {"\n\r", "\\n\\n"},
      {"\r\r\n", "\\n\\n"},
      {"\r\n\n", "\\n\\n"},
      {"a\r\nb\nc\rd", "a\\nb\\nc\\nd"},
      {"already \\n escaped", "already \\n escaped"},
      {"end\r", "end\\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_line_breaks(in), out) << '"' << in << '"';
}

TEST(TranscriptTest, JoinsLinesWithoutATrailingBreak) {
  const std::vector<Message> messages = {msg("Ann", "9:41", "one"), msg("Bo", "", "two\nlines"),
                                         msg("", "9:43", "three")};
  EXPECT_EQ(format_transcript(messages, POPUP_TRANSCRIPT),
            "[9:41] Ann: one\n[?] Bo: two\nlines\n[9:43] ?: three");
  // Escaped, every message stays on one line of its own.
  EXPECT_EQ(format_transcript(messages, DETECTION_TRANSCRIPT),
            "Ann: one\nBo: two\\nlines\n: three");
  EXPECT_EQ(format_transcript({}, POPUP_TRANSCRIPT), "");
  const std::vector<Message> one = {msg("Ann", "1", "x")};
  EXPECT_EQ(format_transcript(one, DETECTION_TRANSCRIPT), "Ann: x");
}

TEST(SpeakersTest, DistinctTrimmedSortedByBytes) {
  struct Case {
    std::string_view name;
    std::vector<std::string> authors;
    std::string_view speakers;
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"trimmed, case-insensitive, first form wins", {" Ann ", "ann", "Bob", "ANN"}, "Ann, Bob"},
      {"blank authors skipped", {"", "   ", "\t\n"}, ""},
      {"Unicode blanks trimmed", {"\u00A0Ann\u3000", "\u2003Bo"}, "Ann, Bo"},
      {"capitals sort before small letters", {"adam", "Zed"}, "Zed, adam"},
      {"non-ASCII sorts after ASCII", {"\u00C9mile", "Zoe"}, "Zoe, \u00C9mile"},
      {"Unicode case folding", {"\u00C9MILE", "\u00E9mile"}, "\u00C9MILE"},
      {"a prefix sorts first", {"Anna", "Ann"}, "Ann, Anna"},
      {"inner blanks kept", {"Ann  Lee", "ann lee"}, "Ann  Lee, ann lee"},
  };
  for (const Case& c : cases) {
    std::vector<Message> messages;
    for (const std::string& author : c.authors) messages.push_back(msg(author, "", "x"));
    EXPECT_EQ(list_distinct_speakers(messages), c.speakers) << c.name;
  }
}

// Messages whose text is their 1-based position; `today_at` (1-based, 0 for
// none) marks the message whose time label opens today.
std::vector<Message> numbered(std::size_t n, std::size_t today_at = 0) {
  std::vector<Message> messages;
  for (std::size_t i = 1; i <= n; ++i) {
    messages.push_back(msg("Ann", i == today_at ? "Today 9:00" : "Mon 9:00", std::to_string(i)));
  }
  return messages;
}

std::vector<std::string> positions(const std::vector<Message>& window) {
  std::vector<std::string> out;
  for (const Message& m : window) out.push_back(m.text);
  return out;
}

std::vector<std::string> range(std::size_t first, std::size_t last) {
  std::vector<std::string> out;
  for (std::size_t i = first; i <= last; ++i) out.push_back(std::to_string(i));
  return out;
}

std::vector<std::string> first_and(std::size_t first, std::size_t last) {
  std::vector<std::string> out = {"1"};
  std::vector<std::string> rest = range(first, last);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(MessageWindowTest, Windows) {
  struct Case {
    std::string_view name;
    std::size_t count;
    std::size_t today_at;
    Scope scope;
    std::string_view action;
    std::vector<std::string> window;
  };
  const std::vector<Case> cases = {
      {"long thread summary keeps the first", 100, 0, Scope::thread, "summarize",
       first_and(41, 100)},
      {"long focused summary keeps the first", 100, 0, Scope::focused_conversation, "summarize",
       first_and(41, 100)},
      {"long thread evaluation", 100, 0, Scope::thread, "evaluate", range(41, 100)},
      {"long entire summary", 100, 0, Scope::entire, "summarize", range(41, 100)},
      {"long auto summary", 100, 0, Scope::auto_, "summarize", range(41, 100)},
      {"long selected summary", 100, 0, Scope::selected, "summarize", range(41, 100)},
      {"action name is case-sensitive", 100, 0, Scope::thread, "Summarize", range(41, 100)},
      {"61 summarised: first plus last 60 is all", 61, 0, Scope::thread, "summarize", range(1, 61)},
      {"62 summarised", 62, 0, Scope::thread, "summarize", first_and(3, 62)},
      {"60 summarised", 60, 0, Scope::thread, "summarize", range(1, 60)},
      {"60 evaluated", 60, 0, Scope::thread, "evaluate", range(1, 60)},
      {"60 drafted", 60, 0, Scope::entire, "draft", range(1, 60)},
      {"61 drafted", 61, 0, Scope::entire, "draft", range(2, 61)},
      {"empty", 0, 0, Scope::thread, "summarize", {}},
      {"channel cut to today, then to 60", 100, 11, Scope::channel, "summarize", range(41, 100)},
      {"channel cut to today only", 100, 51, Scope::channel, "evaluate", range(51, 100)},
      {"channel without a today label", 100, 0, Scope::channel, "evaluate", range(41, 100)},
      {"channel summary never keeps the first", 100, 0, Scope::channel, "summarize",
       range(41, 100)},
      {"other scopes are not cut to today", 100, 91, Scope::thread, "evaluate", range(41, 100)},
      {"entire not cut to today", 10, 5, Scope::entire, "evaluate", range(1, 10)},
      {"today's first message is the last", 10, 10, Scope::channel, "draft", range(10, 10)},
  };
  for (const Case& c : cases) {
    const std::vector<Message> read = numbered(c.count, c.today_at);
    const std::vector<Message> before = read;
    EXPECT_EQ(positions(select_prompt_messages(read, c.scope, parse_popup_action(c.action))), c.window) << c.name;
    EXPECT_EQ(read, before) << c.name;
  }
}

TEST(MessageWindowTest, CopiesWholeMessages) {
  std::vector<Message> read = {msg("Ann", "Today 1", "a", {THUMBS_BY_ANN_BO}, true)};
  std::vector<Message> window = select_prompt_messages(read, Scope::channel, PopupAction::Draft);
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0], read[0]);
}

}  // namespace
}  // namespace talvex
