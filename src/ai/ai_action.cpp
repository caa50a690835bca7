#include "ai/ai_action.hpp"

#include <initializer_list>
#include <span>

#include "ai/ai_transcript.hpp"
#include "base/json_write.hpp"
#include "base/unicode.hpp"

namespace talvex {

namespace prompt {

// Each text exactly as the model is to read it: single line feeds, no
// trailing blanks, em dashes, U+2026 ellipses, NFC Vietnamese.
const std::string_view PERSONA =
    R"prompt(You are Talvex, an assistant embedded in Slack that helps the user understand a conversation and reply well.

Hard rules:
- LANGUAGE (critical): first detect the dominant language of the conversation, then write EVERYTHING you output in that SAME language — every value, bullet, and sentence. Vietnamese thread → answer 100% in Vietnamese; English thread → English. NEVER translate the content into English. The only English allowed is the fixed field labels / section headers specified by a task (e.g. Core question:, Topic:); everything you fill in after them must be in the conversation's language.
- Ground everything ONLY in the provided conversation. Never invent facts, names, dates, or decisions. If something is unknown, say so.
- Output plain text suitable to paste into Slack: no markdown headings, no bold/`code` markers, no surrounding quotes, no preamble like "Here is…". Output only what is asked.
- Never echo, restate, or quote the task, the category names, or the placeholder hints (text in <angle brackets> or parentheses). Output only the finished result.
- When drafting or refining a reply, write in the FIRST PERSON as the user who is about to reply — do not roleplay other participants and do not add a signature.)prompt";

const std::string_view CONVERSATION_MESSAGE = R"prompt(Conversation:
{}{}

Task: {})prompt";

const std::string_view LANGUAGE_OVERRIDE =
    R"prompt(Reply ONLY in {}, regardless of the conversation's language.)prompt";

const std::string_view PRIOR_ANALYSIS =
    R"prompt(Prior analysis of this conversation (reuse it; do NOT re-analyze):
{})prompt";

const std::string_view DRAFT_TASK =
    R"prompt(Identify the core question and any unresolved points in this conversation.{}

Output exactly 3 reply options in the SAME language as the conversation — no other text:
OPTION:concise|<direct, minimal reply — 1-2 sentences max>
OPTION:detailed|<fuller reply covering context or next steps — up to 3-4 sentences, each adding new information>
OPTION:clarifying|<asks one clarifying question before fully committing>

Rules: plain text only (no markdown), first-person, match thread tone, do not repeat what was already said. Every sentence must add new information — never restate a previous sentence with reworded phrasing; if you can't add something new, write fewer sentences. Stop after the 3 OPTION lines.)prompt";

const std::string_view DRAFT_NAME_INSERT =
    R"prompt(The user's name is "{}". If they are directly addressed in this conversation, write all 3 options responding to the question aimed at them. If they are not directly addressed, write all 3 options as a helpful participant resolving the thread's core question.)prompt";

const std::string_view EVALUATE_TASK =
    R"prompt(Read the entire conversation end-to-end, then output EXACTLY these lines. Keep all labels in English; write every value in the conversation's language.
LANG: <the conversation's dominant language as an ISO 639-1 two-letter code, e.g. vi, en, es, fr>
Participants: <count (Name1, Name2, …)>
Status: <resolved or unresolved — in conversation's language>
Core question: <the main question or ask, or — if none>
Key context: <deadlines, decisions or constraints that matter>

Then output one PARTICIPANT line per person who has spoken:
PARTICIPANT:engaged|<name>|<reason ≤ 15 words>
PARTICIPANT:open|<name>|<reason ≤ 15 words>
PARTICIPANT:info|<name>|<reason ≤ 15 words>
PARTICIPANT:no-reply|<name>|<reason ≤ 15 words>

Statuses: engaged = took part constructively and their part is on-track or settled; open = raised a question or request that is still unanswered; info = shared information or handled a side or secondary matter with nothing pending — a person on a different but legitimate topic is info, never a problem; no-reply = @-mentioned or directly asked but has not replied. For open and no-reply, phrase the reason as what is still needed or who is waiting; for engaged and info, give a neutral one-line summary of their contribution.{}{}

Then output one ISSUE line ONLY for a problem that is still OPEN and needs action now. Emit NONE if the conversation is healthy. Do NOT raise an issue for anything already answered or resolved, for minor wording or tone, or for normal wrap-up — a resolved conversation has zero ISSUE lines.
ISSUE:reply|<a question still unanswered, or a wrong/incomplete answer — ≤ 15 words>
ISSUE:flow|<the thread is stalled or the core question is still unresolved — ≤ 15 words>
ISSUE:participant|<someone @-mentioned or directly asked but has not replied — ≤ 15 words>

Finally, end with exactly one HEALTH line rating the whole conversation. Judge by whether the core question was resolved, not by tone:
HEALTH:good|<reason> when the core question is answered or a decision was reached, or the thread is on-track with nothing open, HEALTH:attention|<reason> only when a minor follow-up is still open, HEALTH:problem|<reason> only when the core question is unanswered or the thread is blocked. Reason ≤ 15 words, in the conversation's language.

Rules: one PARTICIPANT line per speaker. If a message's sender cannot be identified from the conversation, skip it — never emit a PARTICIPANT line with an unknown or placeholder name. Reasons in conversation's language, ≤ 15 words each. Labeled field values ≤ 15 words each. Stop when done.)prompt";

const std::string_view CURRENT_USER_INSERT =
    R"prompt(The current user is "{}". Always include a PARTICIPANT line for them: use status "not-addressed" if they are not mentioned in the conversation at all, otherwise use their actual status (engaged / open / info / no-reply).)prompt";

const std::string_view SPEAKERS_INSERT =
    R"prompt(The only people who have spoken are: {}. Emit a PARTICIPANT line only for one of these people, or for someone explicitly @-mentioned in the messages. Never introduce any other name.)prompt";

const std::string_view SUMMARIZE_TASK =
    R"prompt(Summarize the conversation in the conversation's language, as plain text in this structure. Keep the English section headers; replace each <hint> with real content.

Topic: <one line — what the whole conversation is about>

Who said what:
- <Name>: <a synthesis IN YOUR OWN WORDS of that person's overall point, position, or request across ALL their messages — not a copy of their messages and not a message-by-message list>
(exactly one bullet per distinct person, even if they sent many messages; order by when they first spoke; include everyone who spoke and never repeat a person)

Decision:
- <the final option or plan the group agreed on — their concluding decision. State it explicitly in one line. If no clear decision was reached yet, say so in the conversation's language (e.g. Chưa chốt).>

Outcomes:
- <other open questions still unanswered and action items (who needs to do what); if there are none, a single bullet: None>

Keep it tight: Topic ≤ 12 words; each person's bullet ≤ 20 words; Decision ≤ 25 words. No paragraphs. Be faithful to who said what and invent nothing. The decision is usually in the LAST messages. Watch for decision/agreement cues that introduce it — Vietnamese: 'chốt', 'chốt lại', 'vậy chốt', 'chốt phương án', 'thống nhất', 'quyết định', 'quyết là', 'ok vậy', 'ok luôn', 'ok chốt', 'cứ vậy đi', 'làm vậy đi', 'cứ thế', 'vậy đi', 'thôi cứ', 'kết luận', 'tóm lại', 'cuối cùng là', 'duyệt'; English: 'let's go with', 'we'll', 'final', 'decided', 'agreed', 'sounds good — do', 'approved', 'ship it'. Take the statement carrying such a cue (often from the person who asked, or the last speaker) as the decision.)prompt";

const std::string_view REWRITE_TASK =
    R"prompt(Rewrite the reply below in a {} tone. Keep the original meaning and language; change only wording and tone. Output only the rewritten reply.

Reply to rewrite:
{})prompt";

const std::string_view VERDICT_TASK =
    R"prompt(Judge whether the candidate reply addresses the conversation's core question and key context. Respond in EXACTLY one line, in the conversation's language, starting with one of:
ON-POINT — / PARTIAL — / OFF-TOPIC —
followed by a short reason (e.g. what it nails or what it's missing).

Candidate reply:
{})prompt";

}  // namespace prompt

namespace {

// Fills each "{}" of the template, in order, with the next value. Only the
// template is scanned, so a value that itself holds "{}" stays as it is.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(tmpl.size());
  const std::string_view* value = values.begin();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (value != values.end() && tmpl.compare(i, 2, "{}") == 0) {
      out += *value++;
      i += 2;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

std::string task_text(std::optional<PopupAction> action, std::string_view input,
                      std::string_view draft, std::string_view current_user,
                      std::string_view speakers) {
  if (!action) return std::string(prompt::FALLBACK_TASK);
  switch (*action) {
    case PopupAction::Draft: {
      std::string name;
      if (!current_user.empty()) name = " " + fill(prompt::DRAFT_NAME_INSERT, {current_user});
      return fill(prompt::DRAFT_TASK, {name});
    }
    case PopupAction::Evaluate: {
      std::string user;
      if (!current_user.empty()) user = "\n" + fill(prompt::CURRENT_USER_INSERT, {current_user});
      std::string spoken;
      if (!unicode::trim_white_space(speakers).empty()) {
        spoken = "\n" + fill(prompt::SPEAKERS_INSERT, {speakers});
      }
      return fill(prompt::EVALUATE_TASK, {user, spoken});
    }
    case PopupAction::Summarize:
      return std::string(prompt::SUMMARIZE_TASK);
    case PopupAction::Rewrite: {
      std::string tone = unicode::trim_white_space(input);
      if (tone.empty()) tone = "concise";
      return fill(prompt::REWRITE_TASK, {tone, draft});
    }
    case PopupAction::Verdict:
      return fill(prompt::VERDICT_TASK, {draft});
  }
  return std::string(prompt::FALLBACK_TASK);
}

}  // namespace

std::optional<float> ai_action_temperature(std::optional<PopupAction> action) {
  if (action == PopupAction::Summarize || action == PopupAction::Evaluate) return 0.0f;
  return std::nullopt;
}

std::vector<ai::ChatMessage> build_ai_action_messages(
    std::optional<PopupAction> action, std::string_view transcript, std::string_view input,
    std::string_view draft, std::string_view analysis, std::string_view language,
    std::string_view current_user, std::string_view speakers) {
  const std::string task = task_text(action, input, draft, current_user, speakers);

  std::string prior;
  if (std::string trimmed = unicode::trim_white_space(analysis); !trimmed.empty()) {
    prior = "\n\n" + fill(prompt::PRIOR_ANALYSIS, {trimmed});
  }

  std::vector<ai::ChatMessage> messages = {
      {"system", std::string(prompt::PERSONA)},
      {"user", fill(prompt::CONVERSATION_MESSAGE, {transcript, prior, task})},
  };
  // "auto" is compared as written: "Auto" is taken as a language name.
  if (std::string lang = unicode::trim_white_space(language); !lang.empty() && lang != "auto") {
    messages.push_back({"system", fill(prompt::LANGUAGE_OVERRIDE, {lang})});
  }
  return messages;
}

Result<AiActionPrompt> prepare_ai_action(const AiActionArgs& args) {
  ChannelResult<Scope> scope = parse_scope(args.scope);
  if (!scope) return fail(channel_error_to_string(scope.error()));
  // A name outside the five is no failure: it gets the fallback task.
  const std::optional<PopupAction> action = parse_popup_action(args.action);

  // The speaker list and the transcript come from the window, not the read.
  const std::vector<Message> window = select_prompt_messages(args.messages, *scope, action);
  const std::string transcript = format_transcript(window, POPUP_TRANSCRIPT);
  const std::string speakers = list_distinct_speakers(window);

  return AiActionPrompt{
      .messages = build_ai_action_messages(action, transcript, args.input.value_or(""),
                                           args.draft.value_or(""), args.analysis.value_or(""),
                                           args.language.value_or("auto"),
                                           args.currentUser.value_or(""), speakers),
      .temperature = ai_action_temperature(action),
  };
}

std::string chunk_message(std::string_view piece) { return json::string_literal(piece); }

std::string_view thought_sign_message(ai::ThoughtSign sign) {
  return sign == ai::ThoughtSign::TakeBack ? TAKE_BACK_CHUNK_MESSAGE : THINKING_CHUNK_MESSAGE;
}

Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk,
                              const ThoughtSink& on_thinking,
                              const CompletionRunner& run_completion) {
  Result<AiActionPrompt> prepared = prepare_ai_action(args);
  if (!prepared) return fail(prepared.error());

  ai::CompletionCall call{
      .endpoint = args.endpoint,
      .model = args.model,
      .messages = std::move(prepared->messages),
      .temperature = prepared->temperature,
      .cancellation = ai::Cancellation{.counter = &counter, .generation = args.generation},
      // A piece the channel cannot take is dropped; the stream and the full
      // text go on regardless.
      .on_piece =
          [&on_chunk](const std::string& piece) {
            if (!on_chunk) return;
            try {
              on_chunk(piece);
            } catch (...) {
            }
          },
      .on_thinking =
          [&on_thinking](ai::ThoughtSign sign) {
            if (!on_thinking) return;
            try {
              on_thinking(sign);
            } catch (...) {
            }
          },
      .abort = {},
  };
  // The localhost rule is the client's: a non-local endpoint fails there,
  // after the scope check and without any request.
  return run_completion(call);
}

Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk,
                              const CompletionRunner& run_completion) {
  return ai_action(counter, args, on_chunk, ThoughtSink{}, run_completion);
}

Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk,
                              const ThoughtSink& on_thinking) {
  return ai_action(counter, args, on_chunk, on_thinking,
                   [](const ai::CompletionCall& call) { return ai::stream_chat_completion(call); });
}

Result<std::string> ai_action(const GenerationCounter& counter, const AiActionArgs& args,
                              const StreamSink<std::string>& on_chunk) {
  return ai_action(counter, args, on_chunk, ThoughtSink{});
}

}  // namespace talvex
