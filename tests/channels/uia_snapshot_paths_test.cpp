#include "channels/uia.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "channels/slack/slack_thread_scene.hpp"
#include "channels/slack/slack_window_finder.hpp"
#include "channels/whatsapp/whatsapp_scenes.hpp"
#include "platform/fake/desktop.hpp"
#include "uia_scenes.hpp"

namespace talvex::uia_test {
namespace {

// --- The one request against the walk ---

// Where two snapshots first differ, empty when they are the same.
std::string first_difference(const UiaNode& a, const UiaNode& b, const std::string& path) {
  auto field = [&](const char* what, const auto& x, const auto& y) -> std::string {
    if (x == y) return {};
    return fmt::format("{} {}: {} against {}", path, what, x, y);
  };
  for (std::string d : {field("role", a.role, b.role), field("name", a.name, b.name),
                        field("automation id", a.automation_id, b.automation_id),
                        field("class", a.class_name, b.class_name), field("x", a.x, b.x),
                        field("width", a.width, b.width),
                        field("children", a.children.size(), b.children.size())}) {
    if (!d.empty()) return d;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    std::string d = first_difference(a.children[i], b.children[i], fmt::format("{}/{}", path, i));
    if (!d.empty()) return d;
  }
  return {};
}

// The scenes read with the fuller comparison below, by name: the scene
// files, the shared scene builders of the chat apps' tests, the scenes of
// uia_scenes.hpp, and a few that hit the limits (deeper than 200, larger
// than the default budget) or fail on every element. (Every other desktop
// the tests make is compared too, more lightly: see ReplayEveryScene.)
std::vector<std::pair<std::string, std::function<Scene()>>> every_scene() {
  std::vector<std::pair<std::string, std::function<Scene()>>> scenes;
  const std::filesystem::path files = std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop";
  for (const auto& entry : std::filesystem::directory_iterator(files)) {
    if (entry.path().extension() != ".json") continue;
    scenes.emplace_back(entry.path().filename().string(), [path = entry.path()] {
      Result<Scene> scene = platform::load_scene_file(path);
      EXPECT_TRUE(scene.ok()) << path << ": " << (scene.ok() ? "" : scene.error());
      return scene.ok() ? std::move(scene).value() : Scene{};
    });
  }
  scenes.emplace_back("slack thread", [] { return slack_test::thread_scene({}); });
  scenes.emplace_back("slack thread scrolled, labelled, few senders", [] {
    slack_test::ThreadModel model;
    model.rows = 45;
    model.page = 12;
    model.position = 7;
    model.label_total = 44;
    model.sender_every = 4;
    return slack_test::thread_scene(model);
  });
  scenes.emplace_back("whatsapp pane", [] {
    using namespace talvex::testing;
    return wa_scene({wa_pane({wa_button("Lan", 120), wa_button("Search", 40)},
                             {wa_row("hello"), wa_row("see you")})},
                    {u"hello"});
  });
  scenes.emplace_back("pre-order", pre_order_scene);
  scenes.emplace_back("two levels", two_level_scene);
  scenes.emplace_back("shared budget", shared_budget_scene);
  scenes.emplace_back("bushy", bushy_scene);
  scenes.emplace_back("broken", broken_scene);
  scenes.emplace_back("later version", later_version_scene);
  scenes.emplace_back("rectangles", rect_scene);
  scenes.emplace_back("fallback", fallback_scene);
  scenes.emplace_back("utf-16", utf16_scene);
  scenes.emplace_back("control types", control_type_scene);
  scenes.emplace_back("prefixes", prefix_scene);
  scenes.emplace_back("value capable", value_capable_scene);
  scenes.emplace_back("chain of 230", [] {
    SceneNode chain = group(u"c229");
    for (int i = 228; i >= 0; --i) {
      SceneNode up = group(unicode::to_utf16(fmt::format("c{}", i)), {std::move(chain)});
      up.control_view = i % 7 != 3;
      chain = std::move(up);
    }
    return one_window({std::move(chain)});
  });
  scenes.emplace_back("wider than the budget", [] {
    std::vector<SceneNode> groups;
    for (int g = 0; g < 90; ++g) {
      SceneNode node = group(unicode::to_utf16(fmt::format("g{}", g)));
      node.control_view = g % 10 != 5;
      for (int t = 0; t < 100; ++t) node.children.push_back(scene_node("Text", u"t"));
      groups.push_back(std::move(node));
    }
    return one_window(std::move(groups));
  });
  scenes.emplace_back("failing everywhere", [] {
    // Steps and a property that fail on every element: both ways end every
    // child list where the walk's steps would.
    Scene scene = pre_order_scene();
    scene.failures[DesktopOp::next_sibling] = "The element is not available.";
    scene.failures[DesktopOp::automation_id] = "Access is denied.";
    return scene;
  });
  scenes.emplace_back("no children anywhere", [] {
    Scene scene = pre_order_scene();
    scene.failures[DesktopOp::first_child] = "The element is not available.";
    return scene;
  });
  scenes.emplace_back("properties never cached", [] {
    Scene scene = shared_budget_scene();
    scene.failures[DesktopOp::fetch_properties] = "Catastrophic failure";
    return scene;
  });
  return scenes;
}

// Every element of the desktop, as the raw view reaches them (the control
// view's are among them), in pre-order; none of them with fetched properties.
std::vector<Element> every_element(FakeDesktop& desktop, const UiaClient& client) {
  std::vector<Element> out;
  Result<Element> root = desktop.root_element(client.automation);
  if (!root) return out;
  std::function<void(const Element&)> visit = [&](const Element& e) {
    out.push_back(e);
    for (platform::Step c = desktop.first_child(client.raw_view, e, {}); c.ok() && c->has_value();
         c = desktop.next_sibling(client.raw_view, **c, {})) {
      visit(**c);
    }
  };
  visit(*root);
  return out;
}

// The first `head` elements (the root, the windows, the top of their trees)
// and every so many after them, about `total` in all.
std::vector<Element> sample(std::vector<Element> elements, std::size_t head, std::size_t total) {
  if (elements.size() <= total) return elements;
  std::vector<Element> out(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(head));
  if (total <= head) return out;
  const std::size_t stride = (elements.size() - head) / (total - head) + 1;
  for (std::size_t i = head; i < elements.size(); i += stride) out.push_back(elements[i]);
  return out;
}

struct Reading {
  UiaNode node;
  std::size_t budget_left = 0;
  std::vector<std::string> asked;  // what the name fallback was asked, in order
};

struct Limits {
  std::size_t depth;
  std::size_t budget;
};

struct Reads {
  bool with_rect;
  bool with_fallback;
};

// What to compare on each start element.
struct Matrix {
  std::vector<Limits> limits;
  std::vector<Reads> reads;
  // Also with the start element's properties fetched, as a walk hands
  // elements over (else only as from elsewhere: without).
  bool fetched_starts = true;
};

Reading read_snapshot(FakeDesktop& desktop, bool one_request, const platform::Walker& walker,
                      const Element& start, const Limits& l, const Reads& how) {
  Reading r;
  r.budget_left = l.budget;
  NameFallback fallback;
  if (how.with_fallback) {
    fallback = [&](const Element& e, std::string_view class_name) -> std::optional<std::string> {
      // The element handed over is the live one: ask it for its name.
      Result<std::u16string> name = desktop.name(e);
      r.asked.push_back(fmt::format("{}|{}", class_name,
                                    name ? unicode::from_utf16(*name) : "! " + name.error()));
      if (r.asked.size() % 2 == 0) return std::nullopt;
      return fmt::format("fallback {}", r.asked.size());
    };
  }
  r.node = one_request ? build_uia_snapshot(desktop, walker, start, l.depth, r.budget_left,
                                            how.with_rect, fallback)
                       : build_uia_snapshot_by_walker(desktop, walker, start, l.depth,
                                                      r.budget_left, how.with_rect, fallback);
  return r;
}

// The first way in which the one request and the walk read differently,
// from each start element in both views; empty when they never do.
std::string compare_paths(FakeDesktop& desktop, const UiaClient& client,
                          const std::vector<Element>& elements, const Matrix& m) {
  const PropertySet all = platform::Property::name | platform::Property::automation_id |
                          platform::Property::class_name | platform::Property::control_type |
                          platform::Property::bounding_rect;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::vector<Element> starts = {elements[i]};
    if (m.fetched_starts) {
      if (Result<Element> fetched = desktop.fetch_properties(elements[i], all)) starts.push_back(*fetched);
    }
    for (const Element& start : starts) {
      for (bool raw : {false, true}) {
        const platform::Walker& walker = raw ? client.raw_view : client.control_view;
        for (const Limits& l : m.limits) {
          for (const Reads& how : m.reads) {
            const Reading walked = read_snapshot(desktop, false, walker, start, l, how);
            const Reading requested = read_snapshot(desktop, true, walker, start, l, how);
            std::string d = first_difference(requested.node, walked.node, "root");
            if (d.empty() && requested.budget_left != walked.budget_left) {
              d = fmt::format("budget left {} against {}", requested.budget_left, walked.budget_left);
            }
            if (d.empty() && requested.asked != walked.asked) d = "the fallback was asked otherwise";
            if (!d.empty()) {
              return fmt::format("element {} ({} view, depth {}, budget {}{}{}{}): {}", i,
                                 raw ? "raw" : "control", l.depth, l.budget,
                                 how.with_rect ? ", rectangles" : "",
                                 how.with_fallback ? ", fallback" : "",
                                 start.cached().fetched.empty() ? "" : ", fetched", d);
            }
          }
        }
      }
    }
  }
  return {};
}

TEST(UiaSnapshotPathsTest, OneRequestGivesTheWalkersTreeOnEveryScene) {
  const Matrix matrix = {
      {{0, UIA_NODE_BUDGET}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 17},
       {199, UIA_NODE_BUDGET}, {200, UIA_NODE_BUDGET}},
      {{false, false}, {true, false}, {false, true}},
  };
  for (const auto& [label, make] : every_scene()) {
    FakeDesktop desktop(make());
    Result<UiaClient> client = open_uia_client(desktop, UiaViews::control_and_raw);
    ASSERT_TRUE(client.ok()) << label;
    // A later tree version is in force before anything is read.
    desktop.fake_clock().advance(std::chrono::seconds(1));
    const std::vector<Element> elements = every_element(desktop, *client);
    ASSERT_FALSE(elements.empty()) << label;
    EXPECT_EQ(compare_paths(desktop, *client, sample(elements, 12, 30), matrix), "") << label;
  }
}

// Every in-memory desktop the tests of this program make is read both ways
// again when they are done: the scene as it stands at the start and at each
// later tree version. What the scene scripts for chosen calls (failure runs,
// events after a call) is left out: the two ways make different calls.
std::mutex& recorded_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Scene>& recorded_scenes() {
  static std::vector<Scene> scenes;
  return scenes;
}

void record_scene(const Scene& scene) {
  std::lock_guard lock(recorded_mutex());
  recorded_scenes().push_back(scene);
}

// A scene's trees as both views show them, to read each distinct scene once.
std::string fingerprint(FakeDesktop& desktop, const UiaClient& client) {
  Result<Element> root = desktop.root_element(client.automation);
  if (!root) return {};
  std::string out;
  for (const platform::Walker* walker : {&client.control_view, &client.raw_view}) {
    std::size_t budget = std::numeric_limits<std::size_t>::max();
    std::function<void(const UiaNode&)> add = [&](const UiaNode& n) {
      out += fmt::format("[{}|{}|{}|{}|{}|{}", n.role, n.name, n.automation_id, n.class_name, n.x,
                         n.width);
      for (const UiaNode& c : n.children) add(c);
      out += ']';
    };
    add(build_uia_snapshot_by_walker(desktop, *walker, *root, 0, budget, true));
  }
  return out;
}

std::string replay(Scene scene, std::set<std::string>& seen) {
  scene.failure_runs.clear();
  std::erase_if(scene.script, [](const platform::ScriptEvent& e) { return e.after.has_value(); });
  std::vector<os::Clock::duration> moments = {os::Clock::duration::zero()};
  for (const platform::SceneWindow& w : scene.windows) {
    for (const platform::TreeVersion& v : w.versions) moments.push_back(v.at);
  }
  std::sort(moments.begin(), moments.end());
  const Matrix matrix = {
      {{0, UIA_NODE_BUDGET}, {0, 1}, {0, 3}, {0, 17}, {199, UIA_NODE_BUDGET}},
      {{false, false}, {true, true}},
      false,
  };
  FakeDesktop desktop(std::move(scene));
  Result<UiaClient> client = open_uia_client(desktop, UiaViews::control_and_raw);
  if (!client) return {};  // a scene whose client fails has no tree to read
  for (os::Clock::duration at : moments) {
    if (at > desktop.elapsed()) desktop.fake_clock().advance(at - desktop.elapsed());
    if (!seen.insert(fingerprint(desktop, *client)).second) continue;
    std::vector<Element> elements = every_element(desktop, *client);
    // A tree of thousands is read whole from the root and its first window
    // (enough to hit the node limit), with rectangles and the fallback.
    const bool large = elements.size() > 2000;
    Matrix m = matrix;
    if (large) m.reads = {{true, true}};
    std::string d =
        compare_paths(desktop, *client, large ? sample(elements, 2, 2) : sample(elements, 8, 16), m);
    if (!d.empty()) return d;
  }
  return {};
}

class ReplayEveryScene : public ::testing::Environment {
 public:
  void SetUp() override { FakeDesktop::observe_scenes(&record_scene); }
  void TearDown() override {
    FakeDesktop::observe_scenes(nullptr);
    std::vector<Scene> scenes;
    {
      std::lock_guard lock(recorded_mutex());
      scenes.swap(recorded_scenes());
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
      const std::string d = replay(std::move(scenes[i]), seen);
      if (!d.empty()) {
        ADD_FAILURE() << "The one request and the walk read desktop " << i
                      << " of this run differently: " << d;
      }
    }
  }
};

::testing::Environment* const replay_every_scene =
    ::testing::AddGlobalTestEnvironment(new ReplayEveryScene);

TEST(UiaSnapshotPathsTest, EveryDesktopTheTestsMakeIsReadBothWaysAfterwards) {
  std::size_t before = 0;
  {
    std::lock_guard lock(recorded_mutex());
    before = recorded_scenes().size();
  }
  FakeDesktop desktop(pre_order_scene());
  std::lock_guard lock(recorded_mutex());
  ASSERT_EQ(recorded_scenes().size(), before + 1);
  EXPECT_EQ(recorded_scenes().back().windows.at(0).children.at(0).name, u"A");
}

TEST(UiaSnapshotPathsTest, OneRequestIsOneDesktopCallWhateverTheSize) {
  struct Case {
    std::string label;
    std::function<Scene()> make;
    std::size_t budget;
  };
  const std::vector<Case> cases = {
      {"bushy, whole", bushy_scene, UIA_NODE_BUDGET},
      {"bushy, cut by the budget", bushy_scene, 50},
      {"slack thread", [] { return slack_test::thread_scene({}); }, UIA_NODE_BUDGET},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop(c.make());
    Result<UiaClient> client = open_uia_client(desktop);
    ASSERT_TRUE(client.ok());
    WindowSearch found = find_slack_window(desktop, client->automation, client->control_view);
    Element window;
    if (found.ok() && found->has_value()) {
      window = **found;
    } else {
      Result<Element> root = desktop.root_element(client->automation);
      ASSERT_TRUE(root.ok());
      window = **desktop.first_child(client->control_view, *root, {});
    }
    const std::size_t handles_before = desktop.live_handles();
    desktop.reset_calls();
    std::size_t budget = c.budget;
    const UiaNode root = build_uia_snapshot(desktop, client->control_view, window, 0, budget, true);
    EXPECT_GT(count_snapshot_nodes(root), 10u) << c.label;
    EXPECT_EQ(desktop.calls(DesktopOp::subtree), 1u) << c.label;
    EXPECT_EQ(desktop.total_calls(), 1u) << c.label;
    // Every element that came back is released again.
    EXPECT_EQ(desktop.live_handles(), handles_before) << c.label;
  }
}

TEST(UiaSnapshotPathsTest, WhereTheOneRequestFailsTheWalkReadsTheSnapshot) {
  FakeDesktop desktop(shared_budget_scene());
  Result<UiaClient> client = open_uia_client(desktop);
  ASSERT_TRUE(client.ok());
  Result<Element> root = desktop.root_element(client->automation);
  ASSERT_TRUE(root.ok());
  const Element window = **desktop.first_child(client->control_view, *root, {});
  desktop.inject_failure(DesktopOp::subtree, "Operation timed out", 0, 1);
  desktop.reset_calls();
  std::size_t budget = UIA_NODE_BUDGET;
  const UiaNode walked = build_uia_snapshot(desktop, client->control_view, window, 0, budget, false);
  EXPECT_EQ(shape(walked), "W(A(A1,A2),B(B1))");
  EXPECT_EQ(budget, UIA_NODE_BUDGET - 6);
  EXPECT_EQ(desktop.calls(DesktopOp::subtree), 1u);
  EXPECT_GT(desktop.calls(DesktopOp::first_child), 0u);
  // The next snapshot is one request again, and reads the same.
  desktop.reset_calls();
  budget = UIA_NODE_BUDGET;
  EXPECT_EQ(build_uia_snapshot(desktop, client->control_view, window, 0, budget, false), walked);
  EXPECT_EQ(desktop.total_calls(), 1u);
}

}  // namespace
}  // namespace talvex::uia_test
