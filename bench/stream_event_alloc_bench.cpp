// Allocations and time of one streamed "data:" event (the 231-byte chunk of
// the chat-completions interface's own example) on its way to the web view,
// counted by a counting allocator, beside the same road as it was before,
// kept here as the reference: a copy of every line and payload, a JSON tree
// and three record readers per event, and the piece encoded twice (as a JSON
// string, then that text again inside the script's JSON).
//
// Three stages: the client (the network chunk to the piece handed on), the
// command (the piece to the channel's message) and the shell (the message to
// the script the page runs, on the main thread). The in-memory shell's own
// bookkeeping of a posted task is measured alone and taken off.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai.hpp"
#include "ai/ai_action.hpp"
#include "base/json_write.hpp"
#include "base/unicode.hpp"
#include "platform/fake/shell.hpp"
#include "platform/shell_rules.hpp"

// --- The counting allocator ---------------------------------------------------

namespace {
thread_local bool COUNTING = false;
thread_local std::size_t ALLOCATIONS = 0;

void* allocate(std::size_t size) {
  if (COUNTING) ++ALLOCATIONS;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (COUNTING) ++ALLOCATIONS;
  const auto a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace talvex;
using Clock = std::chrono::steady_clock;

constexpr int EVENTS = 20'000;

// The interface's own example chunk, 231 bytes with its blank line.
std::string example_event(const std::string& content) {
  return R"(data: {"id":"chatcmpl-123","object":"chat.completion.chunk","created":1694268190,)"
         R"("model":"gpt-4o-mini","system_fingerprint":"fp_44709d6fcb","choices":[{"index":0,)"
         R"("delta":{"content":")" +
         content + R"("},"logprobs":null,"finish_reason":null}]})" + "\n\n";
}

// --- The road as it was (the reference) -----------------------------------------

bool is_ascii_graphic(char c) { return c > ' ' && c < 0x7F; }

std::string landed_trim_line(std::string_view s) {
  if (s.empty() || (is_ascii_graphic(s.front()) && is_ascii_graphic(s.back()))) return std::string(s);
  return unicode::trim_white_space(s);
}

std::vector<std::string> landed_drain(ai::SseLineBuffer& buffer, std::string& full_text) {
  std::vector<std::string> pieces;
  const std::string_view text = buffer.text;
  std::size_t start = 0;
  std::size_t from = buffer.searched <= text.size() ? buffer.searched : 0;
  while (true) {
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) break;
    const std::string line = landed_trim_line(text.substr(start, feed - start));
    start = feed + 1;
    from = start;
    if (!line.starts_with("data:")) continue;
    const std::string payload = landed_trim_line(std::string_view(line).substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    json::Read<ai::StreamChunk> chunk = ai::parse_stream_chunk(payload);
    if (!chunk || chunk->choices.empty()) continue;
    const std::optional<std::string>& content = chunk->choices.front().delta.content;
    if (!content || content->empty()) continue;
    full_text += *content;
    pieces.push_back(*content);
  }
  buffer.text.erase(0, start);
  buffer.searched = buffer.text.size();
  return pieces;
}

struct LandedClient {
  unicode::Utf8StreamDecoder decoder;
  ai::SseLineBuffer lines;
  std::string full;
  void feed(std::string_view bytes, const StreamSink<std::string>& on_piece) {
    lines.text += decoder.feed(bytes);
    for (const std::string& piece : landed_drain(lines, full)) on_piece(piece);
  }
};

std::string landed_chunk_message(std::string_view piece) {
  return json::to_compact(json::Ordered(std::string(piece)));
}

std::string landed_channel_script(std::uint64_t channel, std::uint64_t index, std::string_view json) {
  nlohmann::json m = {{"kind", "channel"}, {"channel", channel}, {"index", index}, {"json", std::string(json)}};
  return "window.__talvexShellReceive(" + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

// --- Today's road: the client as the completion's body reader runs it ----------

struct Client {
  ai::EventStream events;
  std::string piece;
  void feed(std::string_view bytes, const StreamSink<std::string>& on_piece) {
    if (!events.feed(bytes)) std::abort();
    for (const ai::SsePiece& found : events.pieces()) {
      piece.assign(events.full_text(), found.start, found.size);
      on_piece(piece);
    }
  }
};

struct Figure {
  double allocations = 0;  // per event
  double micros = 0;       // per event
};

// Runs `one` for every event; counts only this thread's allocations.
template <class F>
Figure measure(F&& one) {
  for (int i = 0; i < 100; ++i) one();  // buffers reach their size
  ALLOCATIONS = 0;
  COUNTING = true;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < EVENTS; ++i) one();
  const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  COUNTING = false;
  return {static_cast<double>(ALLOCATIONS) / EVENTS, elapsed / EVENTS};
}

void print_row(const char* stage, Figure landed, Figure now) {
  std::printf("  %-34s %8.2f allocations %7.2f us   |  %8.2f allocations %7.2f us\n", stage,
              landed.allocations, landed.micros, now.allocations, now.micros);
}

bool run(const std::string& content) {
  const std::string event = example_event(content);
  std::printf("\nOne event of %zu bytes, a piece of %zu bytes (%d events):\n", event.size(), content.size(),
              EVENTS);
  std::printf("  %-34s %-33s|  %s\n", "", "before (reference)", "now");

  std::size_t seen = 0;
  const StreamSink<std::string> count_piece = [&](const std::string& piece) { seen += piece.size(); };

  LandedClient landed_client;
  Client client;
  const Figure client_before = measure([&] { landed_client.feed(event, count_piece); });
  const Figure client_now = measure([&] { client.feed(event, count_piece); });
  if (seen != content.size() * 2 * (EVENTS + 100)) {
    std::fprintf(stderr, "pieces lost\n");
    return false;
  }
  print_row("client: network chunk to piece", client_before, client_now);

  std::string message;
  const Figure command_before = measure([&] { message = landed_chunk_message(content); });
  const Figure command_now = measure([&] { message = chunk_message(content); });
  print_row("command: piece to message", command_before, command_now);

  platform::FakeShell shell;
  std::size_t scripts = 0;
  const std::function<void(const std::string&, std::string)> send = [&](const std::string&, std::string script) {
    scripts += script.size();
  };
  const Figure bookkeeping = measure([&] {
    (void)shell.post_to_main([] {});
    shell.run_posted();
  });
  const std::string label = "main";
  std::atomic<std::uint64_t> next{0};
  const Figure shell_before = measure([&] {
    const std::uint64_t index = next.fetch_add(1);
    // A constant needs no capture (and clang says so of one).
    constexpr std::uint64_t id = 1;
    (void)shell.post_to_main(
        [label, index, json = message, send] { send(label, landed_channel_script(id, index, json)); });
    shell.run_posted();
  });
  const StreamSink<std::string> channel = platform::page_channel(shell, label, 1, send);
  const Figure shell_now = measure([&] {
    channel(message);
    shell.run_posted();
  });
  const auto less = [&](Figure f) { return Figure{f.allocations - bookkeeping.allocations, f.micros}; };
  print_row("shell: message to the page's script", less(shell_before), less(shell_now));

  const Figure before{client_before.allocations + command_before.allocations + less(shell_before).allocations,
                      client_before.micros + command_before.micros + shell_before.micros};
  const Figure now{client_now.allocations + command_now.allocations + less(shell_now).allocations,
                   client_now.micros + command_now.micros + shell_now.micros};
  print_row("the whole road", before, now);
  std::printf("  goal, at most 4 allocations per event: the client's reading %s, the whole road %s\n"
              "  (the in-memory shell's own %.2f allocations per posted task are taken off)\n",
              client_now.allocations <= 4 ? "met" : "NOT MET", now.allocations <= 4 ? "met" : "NOT MET",
              bookkeeping.allocations);
  return scripts > 0;
}

}  // namespace

int main() {
  std::printf("Allocations per streamed event, counted on the thread that does the work\n");
  // The example's own piece, and one too long for a string's inline room.
  if (!run("Hello")) return 1;
  if (!run("a longer piece, well past the inline room")) return 1;
  return 0;
}
