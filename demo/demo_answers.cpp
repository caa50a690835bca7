#include "demo/demo_answers.hpp"

#include <array>
#include <ctime>

#include <nlohmann/json.hpp>

namespace talvex::demo {
namespace {

// The words by which each task's prompt is known.
constexpr std::pair<std::string_view, Task> TASK_WORDS[] = {
    {"You are an action-item extractor.", Task::detect},
    {"Below are your tracked tasks, numbered", Task::reconcile},
    {"Judge whether the candidate reply addresses", Task::verdict},
    {"Rewrite the reply below in a", Task::rewrite},
    {"Summarize the conversation in the conversation's language", Task::summarize},
    {"Output exactly 3 reply options", Task::draft},
    {"Read the entire conversation end-to-end", Task::evaluate},
};

struct Answers {
  // A name that only this conversation's transcript holds; empty for the
  // fallback.
  std::string_view marker;
  std::string_view evaluate, draft, summarize, rewrite, verdict, detect, other;
};

// One set per demonstration scene (demo/scenes/), then the fallback.
constexpr std::array<Answers, 4> ANSWERS = {{
    {"Priya Shah",
     "LANG: en\n"
     "Participants: 3 (Priya Shah, Tom Becker, Dana Lee)\n"
     "Status: unresolved\n"
     "Core question: Is version 2.4 still on track to ship on Friday?\n"
     "Key context: Release notes due 3pm today; two QA bugs open until Thursday\n"
     "PARTICIPANT:open|Priya Shah|Waiting for the release notes draft and Thursday's go decision\n"
     "PARTICIPANT:engaged|Tom Becker|Backend finished; the staging migration ran clean\n"
     "PARTICIPANT:info|Dana Lee|Two export-screen bugs expected fixed by Thursday\n"
     "ISSUE:reply|Nobody has confirmed the release notes draft due at 3pm\n"
     "HEALTH:attention|On track, but the release notes and two bugs are still open",
     "OPTION:concise|Sure, I'll send the release notes draft before 3pm today.\n"
     "OPTION:detailed|On it: the release notes draft will be with you by 3pm so Legal has the afternoon. "
     "It covers the new export screen and the migration, and lists Dana's two open bugs as known issues "
     "until they are fixed.\n"
     "OPTION:clarifying|Happy to. Should the draft list the two open export bugs as known issues, or leave "
     "them out until Thursday?",
     "Topic: Whether version 2.4 ships on Friday\n"
     "\n"
     "Who said what:\n"
     "- Priya Shah: Wants 2.4 out on Friday and the release notes draft by 3pm for Legal.\n"
     "- Tom Becker: The backend is finished and the staging migration ran clean.\n"
     "- Dana Lee: Two export-screen bugs remain, expected fixed by Thursday.\n"
     "\n"
     "Decision:\n"
     "- Not decided yet: the Friday go or no-go is set for Thursday's standup.\n"
     "\n"
     "Outcomes:\n"
     "- Send the release notes draft to Priya by 3pm today.\n"
     "- Dana's team closes the two export-screen bugs by Thursday.",
     "Sure thing, Priya: the release notes draft will be in your inbox before 3pm today.",
     "ON-POINT — Answers Priya's request and commits to the 3pm deadline.",
     R"([{"task": "Send the release notes draft to Priya for Legal's review", "deadline": "3pm today", "from": "Priya Shah"}])",
     "This is the Talvex demonstration server: it answers the program's own tasks only."},
    {"Thảo",
     "LANG: vi\n"
     "Participants: 3 (Lan, Hùng, Thảo)\n"
     "Status: chưa xong\n"
     "Core question: Ai gửi slide cho chị Lan trước 17h thứ Năm?\n"
     "Key context: Họp tổng kết 10h thứ Sáu, phòng họp tầng 3 đã đặt\n"
     "PARTICIPANT:open|Lan|Đang chờ xác nhận gửi slide trước 17h thứ Năm\n"
     "PARTICIPANT:engaged|Hùng|Nhận chuẩn bị số liệu doanh thu tháng 6\n"
     "PARTICIPANT:info|Thảo|Đã đặt phòng họp tầng 3\n"
     "ISSUE:reply|Chị Lan hỏi về slide nhưng chưa ai trả lời\n"
     "HEALTH:attention|Cuộc họp đã chốt, chỉ còn chờ xác nhận slide",
     "OPTION:concise|Dạ được chị, em gửi slide trước 17h thứ Năm ạ.\n"
     "OPTION:detailed|Dạ được chị. Em sẽ gửi slide trước 17h thứ Năm, "
     "có phần tổng kết tiến độ và số liệu anh Hùng chuẩn bị. "
     "Chị xem trước rồi góp ý để em sửa kịp trước buổi họp nhé.\n"
     "OPTION:clarifying|Dạ chị muốn slide tập trung vào kết quả dự án hay cả kế "
     "hoạch quý sau ạ?",
     "Topic: Chuẩn bị buổi họp tổng kết dự án thứ Sáu\n"
     "\n"
     "Who said what:\n"
     "- Lan: Hẹn họp 10h thứ Sáu và cần slide trước 17h thứ Năm.\n"
     "- Hùng: Nhận chuẩn bị số liệu doanh thu tháng 6.\n"
     "- Thảo: Đã đặt phòng họp tầng 3.\n"
     "\n"
     "Decision:\n"
     "- Chốt họp tổng kết lúc 10h thứ Sáu tại phòng họp tầng 3.\n"
     "\n"
     "Outcomes:\n"
     "- Gửi slide cho chị Lan trước 17h thứ Năm.\n"
     "- Hùng chuẩn bị số liệu doanh thu tháng 6.",
     "Dạ chị, em sẽ gửi slide cho chị trước 17h thứ Năm ạ.",
     "ON-POINT — Trả lời đúng yêu cầu gửi slide và hứa đúng hạn.",
     R"([{"task": "Gửi slide cho chị Lan", "deadline": "17h thứ Năm", "from": "Lan"}])",
     "Đây là máy chủ trình diễn của Talvex."},
    {"Marco",
     "LANG: en\n"
     "Participants: 2 (Marco Rossi, You)\n"
     "Status: unresolved\n"
     "Core question: Can you ask Sara and Ben about Saturday's dinner by tomorrow?\n"
     "Key context: Dinner Saturday 7:30 at Luigi's, table for four\n"
     "PARTICIPANT:open|Marco Rossi|Waiting to hear whether Sara and Ben are in\n"
     "PARTICIPANT:engaged|You|Confirmed Saturday's dinner\n"
     "ISSUE:reply|Marco's question about Sara and Ben is still unanswered\n"
     "HEALTH:attention|Dinner is set; only the guest list is still open",
     "OPTION:concise|Luigi's at 7:30 sounds great, I'll ask Sara and Ben tonight.\n"
     "OPTION:detailed|Luigi's at 7:30 works for me, go ahead and book for four. I'll message Sara and Ben "
     "tonight and let you know by tomorrow whether they're in.\n"
     "OPTION:clarifying|Sounds good! Should I tell Sara and Ben it's 7:30 at Luigi's, or are you still open to "
     "another time?",
     "Topic: Dinner at Luigi's on Saturday\n"
     "\n"
     "Who said what:\n"
     "- Marco Rossi: Suggests Luigi's at 7:30, will book for four, asks you to check with Sara and Ben.\n"
     "- You: Confirmed Saturday and asked where to go.\n"
     "\n"
     "Decision:\n"
     "- Dinner at Luigi's on Saturday at 7:30, table for four.\n"
     "\n"
     "Outcomes:\n"
     "- Ask Sara and Ben whether they're in, by tomorrow.",
     "Luigi's at 7:30 is perfect! I'll check with Sara and Ben tonight and get back to you.",
     "ON-POINT — Confirms the place and time and takes on asking Sara and Ben.",
     R"([{"task": "Ask Sara and Ben whether they're in for Saturday's dinner", "deadline": "tomorrow", "from": "Marco Rossi"}])",
     "This is the Talvex demonstration server: it answers the program's own tasks only."},
    {"",
     "LANG: en\n"
     "Participants: 0\n"
     "Status: unresolved\n"
     "Core question: —\n"
     "Key context: This is the Talvex demonstration server; it knows only its own scenes\n"
     "HEALTH:attention|The demonstration server does not know this conversation",
     "OPTION:concise|Thanks, I'll take a look.\n"
     "OPTION:detailed|Thanks for the update. I'll take a look today and come back to you with any questions.\n"
     "OPTION:clarifying|Thanks! What would you like me to look at first?",
     "Topic: A conversation the demonstration server does not know\n"
     "\n"
     "Who said what:\n"
     "- Talvex demo: Knows only the conversations of its own scenes.\n"
     "\n"
     "Decision:\n"
     "- None yet.\n"
     "\n"
     "Outcomes:\n"
     "- None",
     "Thanks, I'll take a look and get back to you.",
     "PARTIAL — The demonstration server does not know this conversation.",
     "[]",
     "This is the Talvex demonstration server: it answers the program's own tasks only."},
}};

const Answers& answers_for(std::string_view prompt) {
  for (const Answers& set : ANSWERS) {
    if (set.marker.empty() || prompt.find(set.marker) != std::string_view::npos) return set;
  }
  return ANSWERS.back();
}

std::string chunk(const nlohmann::json& delta, const nlohmann::json& finish) {
  const nlohmann::json event = {
      {"id", "chatcmpl-talvex-demo"},
      {"object", "chat.completion.chunk"},
      {"created", static_cast<long long>(std::time(nullptr))},
      {"model", DEMO_MODEL},
      {"system_fingerprint", "talvex-demo"},
      {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}},
  };
  return "data: " + event.dump() + "\n\n";
}

}  // namespace

Task task_of(std::string_view prompt) {
  for (const auto& [words, task] : TASK_WORDS) {
    if (prompt.find(words) != std::string_view::npos) return task;
  }
  return Task::other;
}

std::string answer_for(Task task, std::string_view prompt) {
  const Answers& set = answers_for(prompt);
  switch (task) {
    case Task::evaluate: return std::string(set.evaluate);
    case Task::draft: return std::string(set.draft);
    case Task::summarize: return std::string(set.summarize);
    case Task::rewrite: return std::string(set.rewrite);
    case Task::verdict: return std::string(set.verdict);
    case Task::detect: return std::string(set.detect);
    case Task::reconcile: return "NONE";
    case Task::other: break;
  }
  return std::string(set.other);
}

std::string_view task_name(Task task) {
  switch (task) {
    case Task::evaluate: return "evaluate";
    case Task::draft: return "draft";
    case Task::summarize: return "summarize";
    case Task::rewrite: return "rewrite";
    case Task::verdict: return "verdict";
    case Task::detect: return "detect";
    case Task::reconcile: return "reconcile";
    case Task::other: break;
  }
  return "other";
}

Answer answer_for_request(std::string_view body) {
  const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  std::string prompt;
  if (request.is_object() && request.contains("messages") && request["messages"].is_array()) {
    for (const nlohmann::json& message : request["messages"]) {
      if (message.is_object() && message.contains("content") && message["content"].is_string()) {
        prompt += message["content"].get<std::string>();
        prompt += '\n';
      }
    }
  }
  const Task task = task_of(prompt);
  return {task, answer_for(task, prompt)};
}

std::vector<std::string> pieces_of(std::string_view answer) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < answer.size()) {
    std::size_t end = answer.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = answer.size();
    end = answer.find_first_not_of(" \n", end);
    if (end == std::string_view::npos) end = answer.size();
    pieces.emplace_back(answer.substr(at, end - at));
    at = end;
  }
  return pieces;
}

std::string piece_event(std::string_view piece, bool first) {
  nlohmann::json delta = {{"content", std::string(piece)}};
  if (first) delta = {{"role", "assistant"}, {"content", std::string(piece)}};
  return chunk(delta, nullptr);
}

std::string finish_event() { return chunk(nlohmann::json::object(), "stop"); }

std::string models_body() {
  const nlohmann::json body = {
      {"object", "list"},
      {"data", {{{"id", DEMO_MODEL}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "talvex"}}}},
  };
  return body.dump() + "\n";
}

}  // namespace talvex::demo
