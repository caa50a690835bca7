#pragma once
// The demonstration model server's answers: which task a chat-completions
// request asks for (told by the words of the program's own prompts), which
// of the demonstration's conversations it is about, the fixed answer in the
// form that task asks for, and that answer as the events a streaming server
// sends. Pure functions; nothing here is a language model.

#include <string>
#include <string_view>
#include <vector>

namespace talvex::demo {

// The one model the server lists.
inline constexpr std::string_view DEMO_MODEL = "talvex-demo";

enum class Task { evaluate, draft, summarize, rewrite, verdict, detect, reconcile, other };

// The task of a request, from all its messages' contents joined.
Task task_of(std::string_view prompt);

// "evaluate", "draft", ...: the task as the server's log names it.
std::string_view task_name(Task task);

struct Answer {
  Task task = Task::other;
  std::string text;
};
// The answer to a request body ({"model", "messages", ...}); a body that is
// no chat request gets the fallback task's answer.
Answer answer_for_request(std::string_view body);
// The answer for a task in the conversation the prompt quotes.
std::string answer_for(Task task, std::string_view prompt);

// The answer cut as a model streams it: each word with the blanks and line
// breaks after it.
std::vector<std::string> pieces_of(std::string_view answer);

// The events of a streamed answer, as Ollama's OpenAI layer writes them: a
// first chunk with the role, one per piece, a last one with
// "finish_reason":"stop", then "data: [DONE]".
std::string piece_event(std::string_view piece, bool first);
std::string finish_event();
inline constexpr std::string_view DONE_EVENT = "data: [DONE]\n\n";

// The body of GET /v1/models.
std::string models_body();

}  // namespace talvex::demo
