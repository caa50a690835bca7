// WhatsApp reading: the parse of a 300-message conversation snapshot (list
// search, rows, bubbles, senders, times) and the desktop calls per node of
// the text-range snapshot, where nameless bubbles take their text from the
// document's range (two calls each, on top of the one call that brings the
// whole subtree). On Windows every desktop call crosses into WhatsApp's
// process.
//
// The parse prints its allocations (counted) beside its time; its
// instructions come from `scripts/bench-instructions` (callgrind). The goal
// for the parse: under 1 ms and at most 1.4 M instructions.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "callgrind_once.hpp"
#include "channels/uia.hpp"
#include "channels/whatsapp/uia_whatsapp.hpp"
#include "channels/whatsapp/whatsapp_parse_uia.hpp"
#include "channels/whatsapp/whatsapp_window_finder.hpp"
#include "counting_allocator.hpp"
#include "platform/fake/desktop.hpp"

namespace {

using talvex::UiaNode;
using talvex::platform::DesktopOp;
using talvex::platform::SceneNode;
using talvex::platform::scene_node;

constexpr int MESSAGES = 300;

UiaNode node(std::string role, std::string name = {}, std::vector<UiaNode> children = {}) {
  UiaNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

// A group conversation: every third row the user's own (with the tick),
// the others with a sender button; bubbles hold a text, a time and a tail.
UiaNode conversation_snapshot() {
  UiaNode list = node("Group");
  for (int i = 0; i < MESSAGES; ++i) {
    const std::string time = std::to_string(8 + i / 60) + ":" + (i % 60 < 10 ? "0" : "") +
                             std::to_string(i % 60);
    const bool own = i % 3 == 0;
    UiaNode bubble = node("Group", (own ? "" : "Lan: ") + std::string("message number ") +
                                       std::to_string(i) + " about the release " + time);
    bubble.width = 400;
    bubble.children.push_back(node("Text", "message number " + std::to_string(i)));
    bubble.children.push_back(node("Text", time));
    if (own) {
      UiaNode tick = node("Image", "msg-dblcheck");
      tick.class_name = "x1rv0e52 xfect85";
      bubble.children.push_back(std::move(tick));
    }
    UiaNode row = node("DataItem");
    row.width = 900;
    if (!own) row.children.push_back(node("Button", "Lan"));
    row.children.push_back(std::move(bubble));
    list.children.push_back(std::move(row));
  }
  UiaNode header = node("Group", {}, {node("Button", "Team"), node("Button", "Search")});
  UiaNode doc = node("Document", {}, {node("Group", {}, {std::move(header), std::move(list)})});
  doc.automation_id = "RootWebArea";
  return doc;
}

// The whole parse after the snapshot: the list search and the rows.
std::size_t parse_conversation(const UiaNode& doc) {
  const UiaNode* list = talvex::find_whatsapp_message_list(doc);
  if (list == nullptr) return 0;
  std::vector<talvex::Message> parsed = talvex::parse_whatsapp_rows(*list, std::nullopt);
  benchmark::DoNotOptimize(parsed);
  return parsed.size();
}

void BM_ParseConversation(benchmark::State& state) {
  const UiaNode doc = conversation_snapshot();
  std::size_t messages = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = talvex::bench::allocations();
    messages = parse_conversation(doc);
    allocations = talvex::bench::allocations() - before;
  }
  if (messages != MESSAGES) state.SkipWithError("not every row became a message");
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["allocs_per_parse"] = static_cast<double>(allocations);
  state.counters["goal_us"] = 1000;
}
BENCHMARK(BM_ParseConversation)->Unit(benchmark::kMicrosecond);

// The same conversation on the in-memory desktop; half the bubbles have no
// Name and carry the class the fallback looks for.
talvex::platform::Scene conversation_scene(std::size_t& nameless) {
  nameless = 0;
  SceneNode list = scene_node("Group");
  for (int i = 0; i < MESSAGES; ++i) {
    const std::u16string text =
        talvex::unicode::to_utf16("message " + std::to_string(i) + " 9:" +
                                  (i % 60 < 10 ? "0" : "") + std::to_string(i % 60));
    SceneNode bubble = scene_node("Group");
    bubble.class_name = u"x9f619 x1n2onr6 xscbp6u";
    bubble.rect = {100, 10 * i, 500, 10 * i + 8};
    if (i % 2 == 0) {
      bubble.range_text = text;
      ++nameless;
    } else {
      bubble.name = text;
    }
    bubble.children.push_back(scene_node("Text", u"message"));
    SceneNode row = scene_node("DataItem", {}, {scene_node("Button", u"Lan"), bubble});
    row.rect = {0, 10 * i, 900, 10 * i + 8};
    list.children.push_back(std::move(row));
  }
  SceneNode doc = scene_node("Document", {}, {list});
  doc.automation_id = u"RootWebArea";
  doc.selection = std::vector<std::u16string>{};
  talvex::platform::SceneWindow window;
  window.handle = 0x2000;
  window.pid = 77;
  window.title = u"WhatsApp";
  window.class_name = u"WinUIDesktopWin32WindowClass";
  window.children.push_back(std::move(doc));
  talvex::platform::Scene scene;
  scene.windows.push_back(std::move(window));
  return scene;
}

void BM_TextRangeSnapshotCalls(benchmark::State& state) {
  std::size_t nameless = 0;
  talvex::platform::FakeDesktop desktop(conversation_scene(nameless));
  auto client = talvex::open_uia_client(desktop);
  auto window = talvex::find_whatsapp_window(desktop, client->automation, client->control_view);
  if (!client || !window || !window->has_value()) {
    state.SkipWithError("no WhatsApp window");
    return;
  }
  auto doc = talvex::find_by_automation_id_prefix(desktop, client->control_view, **window,
                                                  "RootWebArea", 0, talvex::UIA_NODE_BUDGET);
  auto pattern_result = desktop.text_pattern(*doc);
  const std::optional<talvex::platform::TextPattern> pattern = *pattern_result;
  const talvex::NameFallback fallback = [&](const talvex::platform::Element& e,
                                            std::string_view cls) {
    return talvex::whatsapp_text_range_name(desktop, pattern, e, cls);
  };
  std::size_t nodes = 0;
  std::size_t calls = 0;
  std::size_t fallback_calls = 0;
  for (auto _ : state) {
    desktop.reset_calls();
    std::size_t budget = talvex::UIA_NODE_BUDGET;
    UiaNode root =
        talvex::build_uia_snapshot(desktop, client->control_view, *doc, 0, budget, true, fallback);
    calls = desktop.total_calls();
    fallback_calls =
        desktop.calls(DesktopOp::range_from_child) + desktop.calls(DesktopOp::range_text);
    nodes = talvex::count_snapshot_nodes(root);
    benchmark::DoNotOptimize(root);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["calls_per_node"] = static_cast<double>(calls) / static_cast<double>(nodes);
  state.counters["walk_calls_per_node"] =
      static_cast<double>(calls - fallback_calls) / static_cast<double>(nodes);
  // Two per nameless bubble, none for an element whose Name was read.
  state.counters["fallbacks_per_nameless"] =
      static_cast<double>(fallback_calls) / 2.0 / static_cast<double>(nameless);
}
BENCHMARK(BM_TextRangeSnapshotCalls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (talvex::bench::take_callgrind_flag(argc, argv)) {
    const UiaNode doc = conversation_snapshot();
    const UiaNode* list = talvex::find_whatsapp_message_list(doc);
    if (list == nullptr) return 1;
    talvex::bench::run_under_callgrind({
        {"parse of 300 messages", [&] { benchmark::DoNotOptimize(parse_conversation(doc)); }},
        {"list search", [&] { benchmark::DoNotOptimize(talvex::find_whatsapp_message_list(doc)); }},
        {"rows of 300 messages",
         [&] { benchmark::DoNotOptimize(talvex::parse_whatsapp_rows(*list, std::nullopt)); }},
    });
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
