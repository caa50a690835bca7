#include "ai/ai_action.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "support/script_server.hpp"

namespace talvex {
namespace {

using ai::ChatMessage;

// --- The catalogue --------------------------------------------------------

TEST(PromptCatalogueTest, ByteLengths) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::size_t bytes;
    std::size_t placeholders;
  };
  const std::vector<Case> cases = {
      {"persona", prompt::PERSONA, 1247, 0},
      {"conversation message", prompt::CONVERSATION_MESSAGE, 28, 3},
      {"language override", prompt::LANGUAGE_OVERRIDE, 60, 1},
      {"prior analysis", prompt::PRIOR_ANALYSIS, 69, 1},
      {"draft task", prompt::DRAFT_TASK, 714, 1},
      {"draft name insert", prompt::DRAFT_NAME_INSERT, 258, 1},
      {"evaluate task", prompt::EVALUATE_TASK, 2609, 2},
      {"current-user insert", prompt::CURRENT_USER_INSERT, 220, 1},
      {"speakers insert", prompt::SPEAKERS_INSERT, 181, 1},
      {"summarize task", prompt::SUMMARIZE_TASK, 1729, 0},
      {"rewrite task", prompt::REWRITE_TASK, 162, 2},
      {"verdict task", prompt::VERDICT_TASK, 310, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.size(), c.bytes) << c.name;
    std::size_t placeholders = 0;
    for (std::size_t at = c.text.find("{}"); at != std::string_view::npos;
         at = c.text.find("{}", at + 2)) {
      ++placeholders;
    }
    EXPECT_EQ(placeholders, c.placeholders) << c.name;
    EXPECT_EQ(c.text.find('\r'), std::string_view::npos) << c.name;
    EXPECT_EQ(c.text.find(" \n"), std::string_view::npos) << c.name;
    EXPECT_NE(c.text.back(), ' ') << c.name;
    EXPECT_NE(c.text.back(), '\n') << c.name;
  }
}

TEST(PromptCatalogueTest, SpecialCharacters) {
  // Em dashes, the ellipsis, the arrow, the less-or-equal sign and
  // precomposed Vietnamese letters, not their ASCII look-alikes.
  EXPECT_NE(prompt::PERSONA.find("conversation, then write EVERYTHING you output in that SAME "
                                 "language \u2014 every value"),
            std::string_view::npos);
  EXPECT_NE(prompt::PERSONA.find("Vietnamese thread \u2192 answer"), std::string_view::npos);
  EXPECT_NE(prompt::PERSONA.find("\"Here is\u2026\""), std::string_view::npos);
  EXPECT_NE(prompt::EVALUATE_TASK.find("PARTICIPANT:engaged|<name>|<reason \u2264 15 words>"),
            std::string_view::npos);
  EXPECT_NE(prompt::EVALUATE_TASK.find("<count (Name1, Name2, \u2026)>"), std::string_view::npos);
  EXPECT_NE(prompt::SUMMARIZE_TASK.find("(e.g. Ch\u01B0a ch\u1ED1t)"), std::string_view::npos);
  EXPECT_NE(prompt::VERDICT_TASK.find("ON-POINT \u2014 / PARTIAL \u2014 / OFF-TOPIC \u2014"),
            std::string_view::npos);
}

// --- The prompt builder ---------------------------------------------------

constexpr std::string_view TRANSCRIPT = "[9:41] Ann: Ship it Friday?\n[9:42] Bo: Yes";

// The task texts with their placeholders left empty.
std::string without_placeholders(std::string_view text) {
  std::string out(text);
  for (std::size_t at = out.find("{}"); at != std::string::npos; at = out.find("{}", at)) {
    out.erase(at, 2);
  }
  return out;
}

std::string conversation(std::string_view transcript, std::string_view prior,
                         std::string_view task) {
  return "Conversation:\n" + std::string(transcript) + std::string(prior) +
         "\n\nTask: " + std::string(task);
}

// The builder's arguments, absent ones as the command passes them.
struct BuildArgs {
  explicit BuildArgs(std::string a) : action(std::move(a)) {}
  BuildArgs& with_input(std::string v) {
    input = std::move(v);
    return *this;
  }
  BuildArgs& with_draft(std::string v) {
    draft = std::move(v);
    return *this;
  }
  BuildArgs& with_analysis(std::string v) {
    analysis = std::move(v);
    return *this;
  }
  BuildArgs& with_language(std::string v) {
    language = std::move(v);
    return *this;
  }
  BuildArgs& with_user(std::string v) {
    current_user = std::move(v);
    return *this;
  }
  BuildArgs& with_speakers(std::string v) {
    speakers = std::move(v);
    return *this;
  }

  std::string action;
  std::string input;
  std::string draft;
  std::string analysis;
  std::string language = "auto";
  std::string current_user;
  std::string speakers;
};

std::vector<ChatMessage> build(const BuildArgs& a, std::string_view transcript = TRANSCRIPT) {
  return build_ai_action_messages(parse_popup_action(a.action), transcript, a.input, a.draft, a.analysis, a.language,
                                  a.current_user, a.speakers);
}

TEST(BuildAiActionMessagesTest, TaskPerActionWithoutInserts) {
  struct Case {
    BuildArgs args;
    std::string task;
  };
  const std::vector<Case> cases = {
      {BuildArgs("draft"), without_placeholders(prompt::DRAFT_TASK)},
      {BuildArgs("evaluate"), without_placeholders(prompt::EVALUATE_TASK)},
      {BuildArgs("summarize"), std::string(prompt::SUMMARIZE_TASK)},
      {BuildArgs("rewrite").with_input("").with_draft("sure, friday works"),
       "Rewrite the reply below in a concise tone. Keep the original meaning and language; change "
       "only wording and tone. Output only the rewritten reply.\n\nReply to rewrite:\nsure, friday "
       "works"},
      {BuildArgs("verdict").with_draft("Friday it is."),
       "Judge whether the candidate reply addresses the conversation's core question and key "
       "context. Respond in EXACTLY one line, in the conversation's language, starting with one "
       "of:\nON-POINT \u2014 / PARTIAL \u2014 / OFF-TOPIC \u2014\nfollowed by a short reason (e.g. "
       "what it nails or what it's missing).\n\nCandidate reply:\nFriday it is."},
      {BuildArgs("Draft"), "Help with this conversation."},
      {BuildArgs(""), "Help with this conversation."},
      {BuildArgs("translate").with_input("x").with_draft("y"), "Help with this conversation."},
  };
  for (const Case& c : cases) {
    const std::vector<ChatMessage> expected = {
        {"system", std::string(prompt::PERSONA)},
        {"user", conversation(TRANSCRIPT, "", c.task)},
    };
    EXPECT_EQ(build(c.args), expected) << c.args.action;
  }
  // Without a name the first sentence runs straight into the output rules.
  EXPECT_NE(without_placeholders(prompt::DRAFT_TASK)
                .find("in this conversation.\n\nOutput exactly 3 reply options"),
            std::string::npos);
  EXPECT_NE(without_placeholders(prompt::EVALUATE_TASK)
                .find("of their contribution.\n\nThen output one ISSUE line"),
            std::string::npos);
}

// The task text of the only user message.
std::string task_of(const std::vector<ChatMessage>& messages) {
  const std::string& content = messages.at(1).content;
  const std::string marker = "\n\nTask: ";
  return content.substr(content.find(marker) + marker.size());
}

// `text` with its first "{}" (or "{}{}") replaced.
std::string with_insert(std::string_view text, std::string_view placeholder,
                        std::string_view insert) {
  std::string out(text);
  out.replace(out.find(placeholder), placeholder.size(), insert);
  return out;
}

const std::string DRAFT_NAME_ANN =
    " The user's name is \"Ann\". If they are directly addressed in this conversation, write all "
    "3 options responding to the question aimed at them. If they are not directly addressed, "
    "write all 3 options as a helpful participant resolving the thread's core question.";

std::string current_user_insert(std::string_view user) {
  return "\nThe current user is \"" + std::string(user) +
         "\". Always include a PARTICIPANT line for them: use status \"not-addressed\" if they "
         "are not mentioned in the conversation at all, otherwise use their actual status "
         "(engaged / open / info / no-reply).";
}

const std::string SPEAKERS_ANN_BO =
    "\nThe only people who have spoken are: Ann, Bo. Emit a PARTICIPANT line only for one of "
    "these people, or for someone explicitly @-mentioned in the messages. Never introduce any "
    "other name.";

TEST(BuildAiActionMessagesTest, NameAndSpeakerInserts) {
  struct Case {
    std::string_view name;
    BuildArgs args;
    std::string task;
  };
  const std::vector<Case> cases = {
      {"draft named", BuildArgs("draft").with_user("Ann").with_speakers("Ann, Bo"),
       with_insert(prompt::DRAFT_TASK, "{}", DRAFT_NAME_ANN)},
      {"evaluate named", BuildArgs("evaluate").with_user("Ann"),
       with_insert(prompt::EVALUATE_TASK, "{}{}", current_user_insert("Ann"))},
      {"evaluate with speakers", BuildArgs("evaluate").with_speakers("Ann, Bo"),
       with_insert(prompt::EVALUATE_TASK, "{}{}", SPEAKERS_ANN_BO)},
      {"evaluate with both", BuildArgs("evaluate").with_user("Ann").with_speakers("Ann, Bo"),
       with_insert(prompt::EVALUATE_TASK, "{}{}", current_user_insert("Ann") + SPEAKERS_ANN_BO)},
      {"evaluate with blank speakers", BuildArgs("evaluate").with_speakers(" \n "),
       without_placeholders(prompt::EVALUATE_TASK)},
      // The user goes in as given, blanks and all.
      {"evaluate with a padded user", BuildArgs("evaluate").with_user(" Ann "),
       with_insert(prompt::EVALUATE_TASK, "{}{}", current_user_insert(" Ann "))},
      {"summarize ignores the inserts",
       BuildArgs("summarize").with_user("Ann").with_speakers("Ann, Bo"),
       std::string(prompt::SUMMARIZE_TASK)},
      {"verdict ignores the user", BuildArgs("verdict").with_draft("ok").with_user("Ann"),
       with_insert(prompt::VERDICT_TASK, "{}", "ok")},
  };
  for (const Case& c : cases) EXPECT_EQ(task_of(build(c.args)), c.task) << c.name;
}

TEST(BuildAiActionMessagesTest, RewriteToneAndDraft) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string draft;
    std::string task;
  };
  const std::string rest =
      " tone. Keep the original meaning and language; change only wording and tone. Output only "
      "the rewritten reply.\n\nReply to rewrite:\n";
  const std::vector<Case> cases = {
      {"blank input", " \t ", "hi", "Rewrite the reply below in a concise" + rest + "hi"},
      {"trimmed input", "  formal\n", "hi", "Rewrite the reply below in a formal" + rest + "hi"},
      {"draft unchanged", "friendly", "  hi,\n\nsee you \n",
       "Rewrite the reply below in a friendly" + rest + "  hi,\n\nsee you \n"},
      // Values are filled in once; their own braces stay as written.
      {"braces in values", "{}", "{} and {}",
       "Rewrite the reply below in a {}" + rest + "{} and {}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(task_of(build(BuildArgs("rewrite").with_input(c.input).with_draft(c.draft))), c.task)
        << c.name;
  }
}

TEST(BuildAiActionMessagesTest, PriorAnalysisBlock) {
  struct Case {
    std::string_view name;
    std::string analysis;
    std::string prior;
  };
  const std::vector<Case> cases = {
      {"none", "", ""},
      {"blanks only", " \n\t ", ""},
      {"trimmed", "\n  LANG: en\nStatus: open \n",
       "\n\nPrior analysis of this conversation (reuse it; do NOT re-analyze):\nLANG: en\nStatus: "
       "open"},
  };
  for (const Case& c : cases) {
    const std::vector<ChatMessage> messages =
        build(BuildArgs("summarize").with_analysis(c.analysis));
    EXPECT_EQ(messages.at(1).content,
              conversation(TRANSCRIPT, c.prior, std::string(prompt::SUMMARIZE_TASK)))
        << c.name;
  }
}

TEST(BuildAiActionMessagesTest, LanguageOverride) {
  struct Case {
    std::string language;
    std::optional<std::string> override_text;
  };
  const std::vector<Case> cases = {
      {"auto", std::nullopt},
      {"", std::nullopt},
      {"  \t", std::nullopt},
      {" auto ", std::nullopt},
      {" German ", "Reply ONLY in German, regardless of the conversation's language."},
      {"Auto", "Reply ONLY in Auto, regardless of the conversation's language."},
      {"Vietnamese", "Reply ONLY in Vietnamese, regardless of the conversation's language."},
  };
  for (const Case& c : cases) {
    std::vector<ChatMessage> messages = build(BuildArgs("draft").with_language(c.language));
    ASSERT_EQ(messages.size(), c.override_text ? 3u : 2u) << '"' << c.language << '"';
    EXPECT_EQ(messages[0].role, "system");
    EXPECT_EQ(messages[1].role, "user");
    if (c.override_text) {
      EXPECT_EQ(messages[2], (ChatMessage{"system", *c.override_text}));
    }
  }
}

TEST(BuildAiActionMessagesTest, EmptyTranscript) {
  EXPECT_EQ(build(BuildArgs("summarize"), "").at(1).content,
            "Conversation:\n\n\nTask: " + std::string(prompt::SUMMARIZE_TASK));
}

TEST(PopupActionTest, NamesAreExact) {
  for (PopupAction action : {PopupAction::Evaluate, PopupAction::Draft, PopupAction::Summarize,
                             PopupAction::Rewrite, PopupAction::Verdict}) {
    EXPECT_EQ(parse_popup_action(popup_action_name(action)), action) << popup_action_name(action);
  }
  EXPECT_EQ(popup_action_name(PopupAction::Summarize), "summarize");
  for (std::string_view name : {"Draft", "SUMMARIZE", " evaluate", "rewrite ", "", "verdicts"}) {
    EXPECT_EQ(parse_popup_action(name), std::nullopt) << name;
  }
}

TEST(AiActionTemperatureTest, ZeroOnlyForTheAnalyticActions) {
  EXPECT_EQ(ai_action_temperature(PopupAction::Summarize), std::optional<float>(0.0f));
  EXPECT_EQ(ai_action_temperature(PopupAction::Evaluate), std::optional<float>(0.0f));
  for (std::string_view action : {"draft", "rewrite", "verdict", "Draft", "Summarize", "", "x"}) {
    EXPECT_EQ(ai_action_temperature(parse_popup_action(action)), std::nullopt) << action;
  }
}

// --- Steps before the request -------------------------------------------

Message msg(std::string author, std::string time, std::string text,
            std::vector<Reaction> reactions = {}) {
  return Message{.author = std::move(author),
                 .time = std::move(time),
                 .text = std::move(text),
                 .is_self = false,
                 .reactions = std::move(reactions)};
}

// A call on a local endpoint with no optional argument given.
AiActionArgs request(std::string action, std::string scope, std::vector<Message> messages = {}) {
  AiActionArgs args;
  args.endpoint = "http://localhost:1234";
  args.model = "qwen";
  args.action = std::move(action);
  args.messages = std::move(messages);
  args.scope = std::move(scope);
  return args;
}

TEST(PrepareAiActionTest, WholePromptOfAnEvaluation) {
  AiActionArgs args =
      request("evaluate", "thread",
              {msg(" Ann", "9:41", "Ship it Friday?",
                   {Reaction{.emoji = "\U0001F44D", .reactors = {"Bo"}, .count = 1}}),
               msg("bo", "", "Yes\nafter QA"), msg("ann", "9:45", "ok")});
  args.analysis = "  Status: open ";
  args.language = " German ";
  args.currentUser = "Ann";
  Result<AiActionPrompt> prepared = prepare_ai_action(args);
  ASSERT_TRUE(prepared.ok()) << prepared.error();

  const std::string transcript =
      "[9:41]  Ann: Ship it Friday?  [reactions: \U0001F44D Bo]\n[?] bo: Yes\nafter QA\n[9:45] "
      "ann: ok";
  const std::string speakers =
      "\nThe only people who have spoken are: Ann, bo. Emit a PARTICIPANT line only for one of "
      "these people, or for someone explicitly @-mentioned in the messages. Never introduce any "
      "other name.";
  const AiActionPrompt expected{
      .messages = {{"system", std::string(prompt::PERSONA)},
                   {"user", conversation(transcript,
                                         "\n\nPrior analysis of this conversation (reuse it; do "
                                         "NOT re-analyze):\nStatus: open",
                                         with_insert(prompt::EVALUATE_TASK, "{}{}",
                                                     current_user_insert("Ann") + speakers))},
                   {"system", "Reply ONLY in German, regardless of the conversation's language."}},
      .temperature = 0.0f,
  };
  EXPECT_EQ(*prepared, expected);
}

TEST(PrepareAiActionTest, TranscriptAndSpeakersComeFromTheWindow) {
  // Zed wrote only the first of 100 thread messages: an evaluation does not
  // see him, a summary keeps his opening message.
  AiActionArgs args = request("evaluate", "thread");
  args.messages.push_back(msg("Zed", "1", "opening"));
  for (int i = 2; i <= 100; ++i) args.messages.push_back(msg("Ann", "t", std::to_string(i)));

  Result<AiActionPrompt> evaluated = prepare_ai_action(args);
  ASSERT_TRUE(evaluated.ok());
  const std::string& evaluation = evaluated->messages.at(1).content;
  EXPECT_EQ(evaluation.find("Zed"), std::string::npos);
  EXPECT_EQ(evaluation.rfind("Conversation:\n[t] Ann: 41\n", 0), 0u);
  EXPECT_NE(evaluation.find("The only people who have spoken are: Ann."), std::string::npos);

  args.action = "summarize";
  Result<AiActionPrompt> summarised = prepare_ai_action(args);
  ASSERT_TRUE(summarised.ok());
  EXPECT_EQ(
      summarised->messages.at(1).content.rfind("Conversation:\n[1] Zed: opening\n[t] Ann: 41\n", 0),
      0u);
  EXPECT_EQ(summarised->temperature, std::optional<float>(0.0f));
}

TEST(PrepareAiActionTest, EmptyReadIsNoFailure) {
  Result<AiActionPrompt> prepared = prepare_ai_action(request("draft", "auto"));
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared->messages.at(1).content,
            "Conversation:\n\n\nTask: " + without_placeholders(prompt::DRAFT_TASK));
  EXPECT_EQ(prepared->temperature, std::nullopt);
}

TEST(PrepareAiActionTest, ScopeNamesAreExact) {
  for (std::string_view scope :
       {"auto", "channel", "thread", "selected", "entire", "focused_conversation"}) {
    EXPECT_TRUE(prepare_ai_action(request("draft", std::string(scope))).ok()) << scope;
  }
  for (std::string_view scope : {"Thread", "", " thread", "dm"}) {
    Result<AiActionPrompt> prepared = prepare_ai_action(request("draft", std::string(scope)));
    ASSERT_FALSE(prepared.ok()) << scope;
    EXPECT_EQ(prepared.error(), "Unsupported scope: " + std::string(scope));
  }
}

// --- The chunk channel's message --------------------------------------------

TEST(ChunkMessageTest, EachPieceIsOneJsonString) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Hello", "\"Hello\""},
      {"", "\"\""},
      {"say \"hi\"\\n", "\"say \\\"hi\\\"\\\\n\""},
      {"line\nbreak\t\x01", "\"line\\nbreak\\t\\u0001\""},
      {"OPTION:concise|Ch\u1ED1t \u2014 ok", "\"OPTION:concise|Ch\u1ED1t \u2014 ok\""},
      {"bad \xFF byte", "\"bad \uFFFD byte\""},
  };
  for (const auto& [piece, message] : cases) {
    EXPECT_EQ(chunk_message(piece), message);
    json::Read<json::Node> parsed = json::parse(chunk_message(piece));
    ASSERT_TRUE(parsed.ok()) << message;
    EXPECT_EQ(parsed->kind, json::Kind::String);
  }
  json::Read<json::Node> round = json::parse(chunk_message("a\"b\\c\nd\u00B7"));
  ASSERT_TRUE(round.ok());
  EXPECT_EQ(round->text, "a\"b\\c\nd\u00B7");
}

// --- The command body with a stand-in completion ---------------------------

class AiActionBodyTest : public ::testing::Test {
 protected:
  // Records the call, then hands `pieces` to the sink the way the client
  // does: stopping with the text so far once the generation is stale.
  CompletionRunner runner() {
    return [this](const ai::CompletionCall& call) -> Result<std::string> {
      calls.push_back(call);
      if (error) return fail(*error);
      std::string full;
      for (const std::string& piece : pieces) {
        full += piece;
        if (call.cancellation && call.cancellation->counter->is_stale(call.cancellation->generation)) {
          break;
        }
        call.on_piece(piece);
      }
      return full;
    };
  }

  StreamSink<std::string> sink() {
    return [this](const std::string& piece) { received.push_back(piece); };
  }

  AiActionArgs args(std::string action = "summarize") {
    AiActionArgs call = request(std::move(action), "entire", {msg("Ann", "9:41", "hi")});
    call.generation = counter.begin();
    call.endpoint = "http://127.0.0.1:11434/";
    call.model = "";
    return call;
  }

  GenerationCounter counter;
  std::vector<std::string> pieces = {"Topic: ", "launch \"v2\"\n", "Decision:"};
  std::optional<std::string> error;
  std::vector<ai::CompletionCall> calls;
  std::vector<std::string> received;
};

TEST_F(AiActionBodyTest, HandsThePromptAndTheGenerationToTheCompletion) {
  const AiActionArgs call = args("summarize");
  Result<std::string> text = ai_action(counter, call, sink(), runner());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "Topic: launch \"v2\"\nDecision:");
  // The sink receives each piece raw; wrapping it as JSON is the shell's step.
  EXPECT_EQ(received, pieces);

  ASSERT_EQ(calls.size(), 1u);
  Result<AiActionPrompt> prepared = prepare_ai_action(call);
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(calls[0].endpoint, "http://127.0.0.1:11434/");
  EXPECT_EQ(calls[0].model, "");
  EXPECT_EQ(calls[0].messages, prepared->messages);
  EXPECT_EQ(calls[0].temperature, std::optional<float>(0.0f));
  ASSERT_TRUE(calls[0].cancellation.has_value());
  EXPECT_EQ(calls[0].cancellation->counter, &counter);
  EXPECT_EQ(calls[0].cancellation->generation, call.generation);
}

TEST_F(AiActionBodyTest, StaleGenerationSendsNothingAndSucceeds) {
  const AiActionArgs call = args("draft");
  counter.cancel();
  Result<std::string> text = ai_action(counter, call, sink(), runner());
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(received.empty());
  ASSERT_EQ(calls.size(), 1u);  // the request still goes out
  EXPECT_EQ(calls[0].temperature, std::nullopt);
}

TEST_F(AiActionBodyTest, AFailingSinkLosesOnlyItsPiece) {
  std::vector<std::string> delivered;
  const StreamSink<std::string> flaky = [&](const std::string& piece) {
    if (delivered.empty() && piece == "Topic: ") {
      delivered.push_back("(failed)");
      throw std::runtime_error("channel closed");
    }
    delivered.push_back(piece);
  };
  Result<std::string> text = ai_action(counter, args(), flaky, runner());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "Topic: launch \"v2\"\nDecision:");
  EXPECT_EQ(delivered, (std::vector<std::string>{"(failed)", "launch \"v2\"\n", "Decision:"}));

  // No sink at all is no failure either.
  EXPECT_TRUE(ai_action(counter, args(), StreamSink<std::string>{}, runner()).ok());
}

TEST_F(AiActionBodyTest, CompletionErrorsPassUnchanged) {
  error = "HTTP 404 Not Found: model \"x\" not found";
  Result<std::string> text = ai_action(counter, args(), sink(), runner());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "HTTP 404 Not Found: model \"x\" not found");
}

TEST_F(AiActionBodyTest, UnsupportedScopeStopsBeforeTheCompletion) {
  AiActionArgs call = args();
  call.scope = "Thread";
  Result<std::string> text = ai_action(counter, call, sink(), runner());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "Unsupported scope: Thread");
  EXPECT_TRUE(calls.empty());
}

// --- The command body with the real client, no server needed ---------------

TEST(AiActionClientTest, NonLocalEndpointFailsWithoutARequest) {
  GenerationCounter counter;
  std::vector<std::string> received;
  AiActionArgs call = request("evaluate", "thread", {msg("Ann", "9:41", "hi")});
  call.generation = counter.begin();
  call.endpoint = "http://192.0.2.1:11434";
  const StreamSink<std::string> sink = [&](const std::string& piece) { received.push_back(piece); };

  Result<std::string> text = ai_action(counter, call, sink);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "endpoint must be localhost (127.0.0.1 / localhost)");

  // The scope is checked first.
  call.scope = "Entire";
  text = ai_action(counter, call, sink);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "Unsupported scope: Entire");
  EXPECT_TRUE(received.empty());
}

// --- End to end through the client and a loopback server ------------------

namespace ts = talvex::testing;
using namespace std::chrono_literals;

class AiActionLoopbackTest : public ::testing::Test {
 protected:
  StreamSink<std::string> sink() {
    return [this](const std::string& piece) {
      received.push_back(piece);
      // What the shell puts on the channel.
      channel.push_back(chunk_message(piece));
    };
  }

  GenerationCounter counter;
  std::vector<std::string> received;
  std::vector<std::string> channel;
};

TEST_F(AiActionLoopbackTest, StreamsTheActionsPrompt) {
  ts::ScriptServer server(
      ts::Script{ts::step::send(ts::sse_head()), ts::step::send(ts::data_event("Topic: ")),
                 ts::step::pause(20ms), ts::step::send(ts::data_event("ra\"ise\"\n")),
                 ts::step::send("data: [DONE]\n\n")});
  AiActionArgs call = request("summarize", "thread", {msg("Ann", "9:41", "Raise prices?")});
  call.generation = counter.begin();
  call.endpoint = server.endpoint() + "/";
  call.language = "German";

  Result<std::string> text = ai_action(counter, call, sink());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "Topic: ra\"ise\"\n");
  EXPECT_EQ(received, (std::vector<std::string>{"Topic: ", "ra\"ise\"\n"}));
  EXPECT_EQ(channel, (std::vector<std::string>{R"("Topic: ")", R"("ra\"ise\"\n")"}));

  const std::vector<ts::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  const nlohmann::ordered_json body = nlohmann::ordered_json::parse(requests[0].body);
  Result<AiActionPrompt> prepared = prepare_ai_action(call);
  ASSERT_TRUE(prepared.ok());
  ASSERT_EQ(prepared->messages.size(), 3u);
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  for (const ChatMessage& m : prepared->messages) {
    messages.push_back({{"role", m.role}, {"content", m.content}});
  }
  EXPECT_EQ(
      body,
      (nlohmann::ordered_json{
          {"model", "qwen"}, {"messages", messages}, {"stream", true}, {"temperature", 0.0}}));
}

TEST_F(AiActionLoopbackTest, DraftSendsNoTemperature) {
  ts::ScriptServer server(
      ts::Script{ts::step::send(ts::sse_head()), ts::step::send(ts::data_event("OPTION:") + ts::STREAM_END)});
  AiActionArgs call = request("draft", "entire");
  call.generation = counter.begin();
  call.endpoint = server.endpoint();
  Result<std::string> text = ai_action(counter, call, sink());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "OPTION:");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(nlohmann::json::parse(server.requests()[0].body).contains("temperature"));
}

TEST_F(AiActionLoopbackTest, StaleBeforeTheStartStillAsksAndAnswersEmpty) {
  ts::ScriptServer server(
      ts::Script{ts::step::send(ts::sse_head()), ts::step::send(ts::data_event("never shown"))});
  AiActionArgs call = request("evaluate", "thread", {msg("Ann", "9:41", "hi")});
  call.generation = counter.begin();
  call.endpoint = server.endpoint();
  counter.cancel();

  Result<std::string> text = ai_action(counter, call, sink());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(server.wait_requests(1).size(), 1u);
}

TEST_F(AiActionLoopbackTest, StopMidStreamKeepsTheTextSoFar) {
  // The stop comes once the first piece has reached the sink, whatever the
  // scheduling, and the server then goes on talking.
  std::atomic<bool> first_delivered{false};
  const StreamSink<std::string> noting = [&](const std::string& piece) {
    received.push_back(piece);
    first_delivered = true;
  };
  const auto stop_after_first = [&] {
    for (int i = 0; i < 500 && !first_delivered; ++i) std::this_thread::sleep_for(10ms);
    counter.cancel();
  };
  ts::ScriptServer server(ts::Script{ts::step::send(ts::sse_head()),
                                     ts::step::send(ts::data_event("OPTION:concise|ok")),
                                     ts::step::call(stop_after_first),
                                     ts::step::send(ts::data_event("late")), ts::step::hold(3s)});
  AiActionArgs call = request("draft", "thread", {msg("Ann", "9:41", "hi")});
  call.generation = counter.begin();
  call.endpoint = server.endpoint();

  Result<std::string> text = ai_action(counter, call, noting);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "OPTION:concise|ok");
  EXPECT_EQ(received, (std::vector<std::string>{"OPTION:concise|ok"}));
}

TEST_F(AiActionLoopbackTest, ClientErrorsPassUnchanged) {
  ts::ScriptServer server(ts::Script{ts::step::send(
      ts::http_response(404, "Not Found", "text/plain", "model \"qwen\" not found"))});
  AiActionArgs call = request("draft", "thread");
  call.generation = counter.begin();
  call.endpoint = server.endpoint();
  Result<std::string> text = ai_action(counter, call, sink());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "HTTP 404 Not Found: model \"qwen\" not found");
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace talvex
