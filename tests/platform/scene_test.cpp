#include "platform/fake/scene.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/slack/slack_window_finder.hpp"
#include "channels/uia.hpp"
#include "platform/fake/desktop.hpp"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using platform::DesktopOp;
using platform::FakeDesktop;
using platform::Scene;

// A scene file that scripts each kind of change: a reply added to the open
// thread on its second read, a mouse move after the first wheel input, a
// conversation switch, a box that applies its value late, and a cursor
// restore that fails once.
constexpr std::string_view SCRIPTED = R"({
  "windows": [{
    "handle": 1, "pid": 10, "title": "general - Acme - Slack", "class": "Chrome_WidgetWin_1",
    "rect": [0, 0, 1000, 800],
    "children": [
      {"role": "List", "automation_id": "thread", "rect": [0, 0, 1000, 800],
       "children": [{"role": "Text", "name": "r1", "automation_id": "r1"}],
       "scroll": {"items": [{"role": "Text", "name": "a"}, {"role": "Text", "name": "b"}],
                  "page": 1, "position": 1, "step": 1}},
      {"role": "Edit", "automation_id": "box",
       "value": {"value": "", "read_back": "{}\n", "apply_after_ms": 300}}
    ]
  }],
  "foreground": 1,
  "script": [
    {"after": "first_child", "when": {"automation_id": "thread"}, "nth": 2,
     "add": {"into": "thread", "at": "start", "nodes": [{"role": "Text", "name": "older"}]}},
    {"after": "send_wheel", "delay_ms": 10, "cursor": [5, 5]},
    {"at_ms": 1000, "title": {"window": 1, "text": "random - Acme - Slack"}, "remove": "r1"}
  ],
  "fail_calls": [
    {"op": "set_cursor_pos", "error": "Access is denied.", "skip": 1, "times": 1,
     "when": {"point": [40, 50]}}
  ]
})";

TEST(SceneTest, AScriptedSceneFileRunsItsChanges) {
  Result<Scene> scene = platform::parse_scene(SCRIPTED);
  ASSERT_TRUE(scene.ok()) << scene.error();
  platform::FakeClock clock;
  FakeDesktop desktop(std::move(scene).value(), clock);
  Result<UiaClient> client = open_uia_client(desktop);
  ASSERT_TRUE(client.ok());
  WindowSearch slack = find_slack_window(desktop, client->automation, client->control_view);
  ASSERT_TRUE(slack.ok() && slack->has_value());
  auto thread = [&] {
    std::size_t budget = UIA_NODE_BUDGET;
    // Step by step, so that the steps into the thread set off the script.
    UiaNode window = build_uia_snapshot_by_walker(desktop, client->control_view, **slack, 0, budget, false);
    std::string out;
    for (const UiaNode& row : window.children.at(0).children) out += (out.empty() ? "" : ",") + row.name;
    return out;
  };

  EXPECT_EQ(thread(), "r1,b");
  EXPECT_EQ(thread(), "r1,b");  // the second read sets off the older row, above the page
  EXPECT_EQ(desktop.scroll_position(u"thread"), 2u);
  ASSERT_TRUE(desktop.set_cursor_pos({40, 50}).ok());
  ASSERT_TRUE(desktop.send_wheel(120).ok());
  EXPECT_EQ(thread(), "r1,a");
  clock.advance(10ms);
  EXPECT_EQ(desktop.cursor(), (platform::Point{5, 5}));
  EXPECT_FALSE(desktop.set_cursor_pos({40, 50}).ok());
  EXPECT_TRUE(desktop.set_cursor_pos({40, 50}).ok());

  std::optional<platform::Element> box =
      find_by_automation_id_prefix(desktop, client->control_view, **slack, "box", 0, UIA_NODE_BUDGET);
  ASSERT_TRUE(box);
  Result<platform::ValuePattern> value = value_pattern_of(desktop, *box);
  ASSERT_TRUE(value.ok() && desktop.set_value(*value, u"hi").ok());
  clock.advance(299ms);
  EXPECT_EQ(*desktop.current_value(*value), u"");
  clock.advance(1ms);
  EXPECT_EQ(*desktop.current_value(*value), u"hi\n");

  clock.advance(1s);
  EXPECT_EQ(*desktop.window_text(1, 512), u"random - Acme - Slack");
  EXPECT_EQ(thread(), "a");
}

TEST(SceneTest, TheFirstRepeatedHandleIsNamedAmongManyWindows) {
  // Handles 1 to 20,000, then 7 again and 9 again: the first repeat is the
  // one named, at its own place.
  std::string json = R"({"windows": [)";
  for (int handle = 1; handle <= 20000; ++handle) {
    json += "{\"handle\": " + std::to_string(handle) + "},";
  }
  const std::size_t repeat_at = json.size() + 1;
  json += R"({"handle": 7}, {"handle": 9}]})";
  Result<Scene> scene = platform::parse_scene(json);
  ASSERT_FALSE(scene.ok());
  EXPECT_EQ(scene.error(),
            "duplicate window handle 7 at line 1 column " + std::to_string(repeat_at));

  // A repeat of a later handle that comes first is the one named.
  Result<Scene> crossed = platform::parse_scene(
      R"({"windows": [{"handle": 1}, {"handle": 2}, {"handle": 2}, {"handle": 1}]})");
  ASSERT_FALSE(crossed.ok());
  EXPECT_EQ(crossed.error(), "duplicate window handle 2 at line 1 column 44");
  EXPECT_TRUE(platform::parse_scene(json.substr(0, repeat_at - 2) + "]}").ok());
}

TEST(SceneTest, SceneErrorsNameTheProblemAndItsPlace) {
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"windows": [{"handle": 1, "titel": "x"}]})", "unknown field `titel` at line 1 column 28"},
      {R"({"windows": [{"pid": 1}]})", "missing field `handle` at line 1 column 14"},
      {R"({"windows": [{"handle": 0}]})", "window handle 0 is no window at line 1 column 25"},
      {R"({"windows": [{"handle": "1"}]})",
       "invalid type: string \"1\", expected u64 at line 1 column 25"},
      {R"({"windows": [{"handle": 1, "children": [{"role": "Buton"}]}]})",
       "unknown role \"Buton\" at line 1 column 50"},
      {R"({"windows": [{"handle": 1, "children": [{"role": "Text", "control_type": 1}]}]})",
       "`role` and `control_type` both given at line 1 column 50"},
      {R"({"windows": [{"handle": 1, "rect": [0, 0, 10]}]})",
       "invalid length 3, expected [left, top, right, bottom] at line 1 column 36"},
      {R"({"windows": [{"handle": 1}, {"handle": 1}]})", "duplicate window handle 1 at line 1 column 29"},
      {R"({"fail": {"frist_child": "x"}})", "unknown operation \"frist_child\" at line 1 column 11"},
      {R"({"script": [{"at_ms": 1, "after": "name", "foreground": null}]})",
       "a script event needs exactly one of `at_ms` and `after` at line 1 column 13"},
      {R"({"script": [{"at_ms": 1}]})",
       "a script event needs a change: `foreground`, `cursor`, `title`, `add` or `remove` at line 1 "
       "column 13"},
      {R"({"script": [{"after": "sleep", "foreground": 1}]})",
       "unknown operation \"sleep\" at line 1 column 23"},
      {R"({"script": [{"at_ms": 1, "nth": 2, "cursor": [0, 0]}]})",
       "`nth` belongs to an event set off by `after` at line 1 column 33"},
      {R"({"script": [{"after": "name", "nth": 0, "cursor": [0, 0]}]})",
       "`nth` counts from 1 at line 1 column 38"},
      {R"({"script": [{"after": "name", "when": {"id": "x"}, "cursor": [0, 0]}]})",
       "unknown field `id` at line 1 column 40"},
      {R"({"script": [{"at_ms": 1, "add": {"nodes": []}}]})",
       "missing field `into` at line 1 column 33"},
      {R"({"script": [{"at_ms": 1, "add": {"into": "x", "at": "middle"}}]})",
       "unknown place \"middle\", expected \"start\" or \"end\" at line 1 column 53"},
      {R"({"script": [{"at_ms": 1, "title": {"text": "t"}}]})",
       "missing field `window` at line 1 column 35"},
      {R"({"fail_calls": [{"op": "name"}]})", "missing field `error` at line 1 column 17"},
      {R"({"cursor": [0, 0], "cursor": [1, 1]})", "duplicate field `cursor` at line 1 column 20"},
  };
  for (const Case& c : cases) {
    Result<Scene> scene = platform::parse_scene(c.json);
    ASSERT_FALSE(scene.ok()) << c.json;
    EXPECT_EQ(scene.error(), c.error) << c.json;
  }
  const std::filesystem::path missing_file =
      std::filesystem::path(TALVEX_FIXTURES_DIR) / "desktop" / "no_such_scene.json";
  Result<Scene> missing = platform::load_scene_file(missing_file);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with(missing_file.string() + ": ")) << missing.error();
}

}  // namespace
}  // namespace talvex
