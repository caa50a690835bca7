// The snapshot of a large chat window on the in-memory desktop. On Windows
// each desktop call crosses into the chat app's process, so the number that
// matters is calls per node (at most two); the time per node here is the
// walk's own cost without that.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/fake/desktop.hpp"
#include "channels/uia.hpp"
#include "base/unicode.hpp"

namespace {

using talvex::platform::SceneNode;
using talvex::platform::scene_node;

constexpr std::size_t TREE_NODES = 8000;

// A Slack-like window of exactly 8,000 elements: the window, its document,
// the message list and 399 rows of 20 nodes (sender, time, a body of 16
// texts), then 17 loose items to make up the count.
talvex::platform::Scene chat_window_scene() {
  SceneNode list = scene_node("List", u"Messages");
  for (int r = 0; r < 399; ++r) {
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
  for (int i = 0; i < 17; ++i) list.children.push_back(scene_node("Text", u"loose"));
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

void BM_BuildUiaSnapshot(benchmark::State& state) {
  const bool with_rect = state.range(0) != 0;
  talvex::platform::FakeDesktop desktop(chat_window_scene());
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
    talvex::UiaNode root = talvex::build_uia_snapshot(desktop, client->control_view, window, 0,
                                                      budget, with_rect);
    calls = desktop.total_calls();
    nodes = talvex::count_snapshot_nodes(root);
    benchmark::DoNotOptimize(root);
  }
  if (nodes != TREE_NODES) {
    state.SkipWithError("the snapshot does not hold the whole tree");
    return;
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["calls_per_node"] = static_cast<double>(calls) / static_cast<double>(nodes);
  state.counters["time_per_node"] = benchmark::Counter(
      static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BuildUiaSnapshot)->ArgName("with_rect")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
