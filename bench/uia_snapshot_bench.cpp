// The snapshot of a chat window on the in-memory desktop, read the two ways:
// the whole subtree in one desktop call, cut to the limits afterwards, and
// the walk step by step. On Windows each desktop call crosses into the chat
// app's process, so the number that matters is the calls per snapshot,
// which are counted here (not timed): at most 3 for the one request
// whatever the size, about 2 per node for the walk. The time is the
// in-memory work alone.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/fake/desktop.hpp"
#include "channels/slack/slack_window_finder.hpp"
#include "channels/uia.hpp"
#include "base/unicode.hpp"

namespace {

using talvex::platform::SceneNode;
using talvex::platform::scene_node;

// A Slack-like window of exactly `nodes` elements (at least 23): the window,
// its document, the message list and rows of 20 nodes (sender, time, a body
// of 16 texts), then loose items to make up the count.
talvex::platform::Scene chat_window_scene(std::size_t nodes) {
  const std::size_t rows = (nodes - 3) / 20;
  const std::size_t loose = (nodes - 3) % 20;
  SceneNode list = scene_node("List", u"Messages");
  for (std::size_t r = 0; r < rows; ++r) {
    SceneNode body = scene_node("Group");
    body.class_name = u"c-message_kit__blocks";
    for (int t = 0; t < 16; ++t) {
      SceneNode text = scene_node("Text", talvex::unicode::to_utf16("line " + std::to_string(t)));
      text.rect = {400, 100 + t * 20, 900, 118 + t * 20};
      body.children.push_back(std::move(text));
    }
    SceneNode sender = scene_node("Button", u"Lan");
    sender.class_name = u"c-message__sender_button";
    SceneNode time = scene_node("Text", u"10:42 AM");
    time.class_name = u"c-timestamp";
    SceneNode row = scene_node("ListItem", {}, {sender, time, body});
    row.automation_id = talvex::unicode::to_utf16("message-list_" + std::to_string(r));
    row.class_name = u"c-virtual_list__item c-message_kit__hover";
    list.children.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < loose; ++i) list.children.push_back(scene_node("Text", u"loose"));
  SceneNode document = scene_node("Document", {}, {list});
  document.automation_id = u"RootWebArea";

  talvex::platform::SceneWindow window;
  window.handle = 0x1000;
  window.pid = 5120;
  window.title = u"general - Acme - Slack";
  window.class_name = u"Chrome_WidgetWin_1";
  window.rect = {0, 0, 1280, 800};
  window.children.push_back(std::move(document));
  talvex::platform::Scene scene;
  scene.windows.push_back(std::move(window));
  return scene;
}

enum Path : int { one_request = 0, walker = 1 };

// Args: the path (0 one request, 1 walker), the window's node count,
// rectangles or not.
void BM_UiaSnapshot(benchmark::State& state) {
  const Path path = static_cast<Path>(state.range(0));
  const auto tree_nodes = static_cast<std::size_t>(state.range(1));
  const bool with_rect = state.range(2) != 0;
  talvex::platform::FakeDesktop desktop(chat_window_scene(tree_nodes));
  auto client = talvex::open_uia_client(desktop);
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  auto found = talvex::find_slack_window(desktop, client->automation, client->control_view);
  if (!found || !found->has_value()) {
    state.SkipWithError("no Slack window");
    return;
  }
  const talvex::platform::Element window = **found;

  std::size_t nodes = 0;
  std::size_t calls = 0;
  for (auto _ : state) {
    desktop.reset_calls();
    std::size_t budget = talvex::UIA_NODE_BUDGET;
    talvex::UiaNode root =
        path == one_request
            ? talvex::build_uia_snapshot(desktop, client->control_view, window, 0, budget, with_rect)
            : talvex::build_uia_snapshot_by_walker(desktop, client->control_view, window, 0, budget,
                                                   with_rect);
    calls = desktop.total_calls();
    nodes = talvex::count_snapshot_nodes(root);
    benchmark::DoNotOptimize(root);
  }
  if (nodes != tree_nodes) {
    state.SkipWithError("the snapshot does not hold the whole tree");
    return;
  }
  // The exact count, which the counters round.
  state.SetLabel(std::string(path == one_request ? "one request: " : "walker: ") +
                 std::to_string(calls) + (calls == 1 ? " call" : " calls"));
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["calls_per_node"] = static_cast<double>(calls) / static_cast<double>(nodes);
}

void snapshot_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"path", "nodes", "with_rect"});
  for (std::int64_t nodes : {100, 1000, 8000}) {
    for (std::int64_t with_rect : {0, 1}) {
      b->Args({one_request, nodes, with_rect});
      b->Args({walker, nodes, with_rect});
    }
  }
}

BENCHMARK(BM_UiaSnapshot)->Apply(snapshot_args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
