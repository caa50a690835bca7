#include "shell/tray.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "shell_fixture.hpp"
#include "support/file_bytes.hpp"

namespace talvex::shell {
namespace {

using namespace testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::MenuItem;
using platform::ShellOp;

TEST(TrayTexts, AcceleratorsAndTooltips) {
  struct Case {
    Hotkey hotkey;
    std::optional<std::string> accelerator;
    std::string symbols;
    std::string words;
  } cases[] = {
      {{{"ctrl", "alt"}, "KeyA"}, "Control+Alt+KeyA", "Talvex \u2014 \u2303\u2325A", "Talvex \u2014 Ctrl+Alt+A"},
      {{{"alt"}, "KeyR"}, "Alt+KeyR", "Talvex \u2014 \u2325R", "Talvex \u2014 Alt+R"},
      {{{"shift", "super"}, "F9"}, "Shift+Super+F9", "Talvex \u2014 \u21E7\u2318F9", "Talvex \u2014 Shift+Win+F9"},
      {{{}, "Key"}, std::nullopt, "Talvex", "Talvex \u2014 Key"},
      {{{}, "F9"}, std::nullopt, "Talvex \u2014 F9", "Talvex \u2014 F9"},
      {{{"ctrl"}, ""}, std::nullopt, "Talvex \u2014 \u2303", "Talvex \u2014 Ctrl"},
      {{{"ctrl", "hyper"}, "Digit1"}, std::nullopt, "Talvex \u2014 \u2303Digit1", "Talvex \u2014 Ctrl+1"},
      {{{"hyper"}, ""}, std::nullopt, "Talvex", "Talvex"},
      // each modifier once
      {{{"alt", "alt"}, "KeyR"}, "Alt+KeyR", "Talvex \u2014 \u2325\u2325R", "Talvex \u2014 Alt+R"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hotkey_accelerator_text(c.hotkey), c.accelerator) << c.hotkey.code;
    EXPECT_EQ(tray_tooltip_text(c.hotkey, HotkeyWriting::symbols), c.symbols) << c.hotkey.code;
    EXPECT_EQ(tray_tooltip_text(c.hotkey, HotkeyWriting::words), c.words) << c.hotkey.code;
  }
  // Windows' tray keeps the symbols; on Linux the page writes the hotkey in
  // words, and the tray says it the same way.
#ifdef _WIN32
  EXPECT_EQ(tray_tooltip_text({{"ctrl", "alt"}, "KeyA"}), "Talvex \u2014 \u2303\u2325A");
#else
  EXPECT_EQ(tray_tooltip_text({{"ctrl", "alt"}, "KeyA"}), "Talvex \u2014 Ctrl+Alt+A");
#endif
  EXPECT_EQ(reminders_tooltip_text(1), "Talvex \u2014 1 reminders");
}

// The page's cases too (ui/src/hotkeys.test.ts reads the same table): the
// tray writes what the page writes, except for the hotkeys it marks.
TEST(TrayTexts, HotkeyLabelsAsThePageWritesThem) {
  const nlohmann::json table = nlohmann::json::parse(
      talvex::testing::slurp(std::filesystem::path(TALVEX_FIXTURES_DIR) / "hotkey_labels.json"), nullptr, false);
  ASSERT_TRUE(table.is_object() && table.contains("cases")) << "tests/fixtures/hotkey_labels.json";
  ASSERT_FALSE(table["cases"].empty());
  for (const nlohmann::json& c : table["cases"]) {
    const Hotkey hotkey{c["mods"].get<std::vector<std::string>>(), c["code"].get<std::string>()};
    const bool own = c.contains("tray");
    EXPECT_EQ(hotkey_label(hotkey), own ? c["tray"] : c["label"]) << c.dump();
    EXPECT_EQ(hotkey_well_formed(hotkey), !own) << c.dump();
  }
  EXPECT_EQ(tray_unavailable_text({{"super", "shift"}, "F9"}),
            "The tray is not available on this desktop. Press Shift+Win+F9 to open Talvex.");
  EXPECT_EQ(tray_unavailable_text({{"alt", "ctrl", "alt"}, "KeyA"}),
            "The tray is not available on this desktop. Press Alt+Ctrl+A to open Talvex.");
}

class TrayTest : public ShellTest {
 protected:
  TrayTest() { add_states(); }
  std::vector<std::string> texts(const platform::TrayDefinition& tray) {
    std::vector<std::string> out;
    for (const platform::MenuEntry& e : tray.menu) {
      if (const auto* item = std::get_if<MenuItem>(&e)) {
        out.push_back(fmt::format("{}|{}|{}|{}", item->id, item->text, item->enabled,
                                  item->accelerator.value_or("-")));
      } else if (std::holds_alternative<platform::MenuAbout>(e)) {
        out.push_back("about");
      } else {
        out.push_back("---");
      }
    }
    return out;
  }
};

TEST_F(TrayTest, MenuItemsTextsAndAcceleratorsInOrder) {
  Config c = default_config();
  c.model = "qwen3";
  write_config(c);
  ASSERT_TRUE(build_tray(app));
  std::optional<platform::TrayDefinition> tray = shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_THAT(texts(*tray),
              ElementsAre("status|\U0001F534 LLM disconnected|false|-", "---",
                          "suggest|Suggest Reply|true|Control+Alt+KeyA",
                          "reminders|Reminders\u2026|true|Alt+KeyR", "---", "model|Model: qwen3|true|-",
                          "settings|Settings\u2026|true|CmdOrCtrl+,", "logs|Logs\u2026|true|-", "about",
                          "---", "restart|Restart|true|-", "quit|Quit Talvex|true|CmdOrCtrl+Q"));
  EXPECT_EQ(tray->tooltip, DEFAULT_TOOLTIP);
}

// The tray shows the hotkeys that work: a stored hotkey that did not parse
// was replaced by its default at start.
TEST_F(TrayTest, ShowsTheHotkeysInForceNotTheStoredText) {
  Config c = default_config();
  c.hotkey = {{"ctrl", "alt"}, "NoSuchKey"};
  write_config(c);
  add_states(shortcut(SHIFT | SUPER, "F9"), shortcut(ALT, "KeyT"));
  ASSERT_TRUE(build_tray(app));
  EXPECT_EQ(shell.tray()->tooltip, tooltip_as_written("Talvex \u2014 \u21E7\u2318F9", "Talvex \u2014 Shift+Win+F9"));
  EXPECT_THAT(texts(*shell.tray()), Contains("suggest|Suggest Reply|true|Shift+Super+F9"));
  EXPECT_THAT(texts(*shell.tray()), Contains("reminders|Reminders\u2026|true|Alt+KeyT"));
  // The status pass's tooltip as well.
  app.probe = [](std::string_view) { return ai::BackendHealth{false, {}, std::nullopt}; };
  tray_status_pass(app, TrayHandles{});
  EXPECT_EQ(shell.calls_of(ShellOp::set_tray_tooltip).back(), tooltip_as_written("Talvex \u2014 \u21E7\u2318F9", "Talvex \u2014 Shift+Win+F9"));
}

// A stored hotkey that is the one in force keeps its words in their order
// where the tray writes symbols (the page's words come in the page's order);
// the accelerator still names each modifier once.
TEST_F(TrayTest, StoredHotkeyInForceKeepsItsWordOrder) {
  Config c = default_config();
  c.hotkey = {{"alt", "ctrl"}, "KeyA"};
  c.reminder_hotkey = {{"alt", "alt"}, "KeyR"};
  write_config(c);
  ASSERT_TRUE(build_tray(app));
  EXPECT_EQ(shell.tray()->tooltip, tooltip_as_written("Talvex \u2014 \u2325\u2303A", "Talvex \u2014 Ctrl+Alt+A"));
  EXPECT_THAT(texts(*shell.tray()), Contains("suggest|Suggest Reply|true|Alt+Control+KeyA"));
  EXPECT_THAT(texts(*shell.tray()), Contains("reminders|Reminders\u2026|true|Alt+KeyR"));
  app.probe = [](std::string_view) { return ai::BackendHealth{false, {}, std::nullopt}; };
  tray_status_pass(app, TrayHandles{});
  EXPECT_EQ(shell.calls_of(ShellOp::set_tray_tooltip).back(), tooltip_as_written("Talvex \u2014 \u2325\u2303A", "Talvex \u2014 Ctrl+Alt+A"));
}

TEST_F(TrayTest, RefusedAcceleratorIsDroppedWithAWarning) {
  shell.refuse_accelerator("Alt+KeyR", "bad accelerator");
  clear_logs();
  ASSERT_TRUE(build_tray(app));
  EXPECT_THAT(texts(*shell.tray()), Contains("reminders|Reminders\u2026|true|-"));
  std::vector<LogRecord> logs = collect_all_log_records();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].target, "talvex_lib::tray");
  EXPECT_EQ(logs[0].msg, "tray: dropping unparseable accelerator Alt+KeyR for reminders: bad accelerator");
}

// Without a tray host nothing of the program shows: one Warn record and one
// notification name the popup hotkey in force (here the one rebound to).
TEST_F(TrayTest, WithoutATrayHostTheUserIsToldThePopupHotkey) {
  write_config(onboarded());
  add_states(shortcut(SHIFT | SUPER, "F9"), ALT_R);
  ASSERT_TRUE(build_tray(app));
  clear_logs();
  EXPECT_TRUE(shell.notifications().empty());
  ASSERT_TRUE(shell.lose_tray_host());
  std::vector<LogRecord> logs = collect_all_log_records();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "WARN");
  EXPECT_EQ(logs[0].target, "talvex_lib::tray");
  EXPECT_EQ(logs[0].msg, "tray: no tray host shows the icon; the popup hotkey Shift+Win+F9 opens Talvex");
  std::vector<platform::Notification> shown = shell.notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Talvex");
  EXPECT_EQ(shown[0].body, "The tray is not available on this desktop. Press Shift+Win+F9 to open Talvex.");
  EXPECT_TRUE(shown[0].action_label.empty());

  // A notification that cannot be shown is logged as well.
  shell.inject_failure(ShellOp::show_notification, "no notification daemon");
  clear_logs();
  ASSERT_TRUE(shell.lose_tray_host());
  logs = collect_all_log_records();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].msg, "tray: show notification failed: no notification daemon");
}

TEST_F(TrayTest, BuildFailures) {
  platform::FakeShell iconless(platform::FakeShellOptions{.window_icon = std::nullopt});
  App other(platform::AppHandle(os::AppDirs::rooted_at(dir.path()), iconless), clock, tasks);
  EXPECT_EQ(build_tray(other).error(), "missing window icon");
  shell.inject_failure(ShellOp::create_tray, "no notification area");
  EXPECT_EQ(build_tray(app).error(), "no notification area");
}

TEST_F(TrayTest, StatusPassEvery15SecondsWithProbeAndCount) {
  write_config(default_config());
  ASSERT_TRUE(build_tray(app));
  std::vector<bool> answers = {true, false};
  std::vector<std::string> probed;
  app.probe = [&](std::string_view endpoint) {
    probed.emplace_back(endpoint);
    bool up = answers[probed.size() % 2 == 1 ? 0 : 1];
    return ai::BackendHealth{up, {}, std::nullopt};
  };
  std::size_t due = 2;
  app.reminders.due_count = [&](App&) { return due; };

  std::stop_source stop;
  // Three passes: at 0, 15 and 30 s; the loop is stopped during the third wait.
  clock.schedule(std::chrono::seconds(31), [&] { stop.request_stop(); });
  clock.schedule(std::chrono::seconds(14), [&] { due = 0; });
  tray_status_loop(app, TrayHandles{}, stop.get_token());

  EXPECT_EQ(probed, (std::vector<std::string>{"http://localhost:1234", "http://localhost:1234",
                                              "http://localhost:1234"}));
  // Handles that know nothing shown: the first pass writes everything, the
  // others only what changed.
  EXPECT_THAT(shell.calls_of(ShellOp::set_menu_item_text),
              ElementsAre("status \U0001F7E2 LLM connected", "model Model: ",
                          "status \U0001F534 LLM disconnected",
                          "status \U0001F7E2 LLM connected"));
  EXPECT_THAT(shell.calls_of(ShellOp::set_tray_tooltip),
              ElementsAre("Talvex \u2014 2 reminders", DEFAULT_TOOLTIP));
  EXPECT_THAT(clock.waits(), ElementsAre(std::chrono::seconds(15), std::chrono::seconds(15),
                                         std::chrono::seconds(15)));
}

// The tray as built is what the passes compare with: nothing changed, no
// write and no trip to the main thread; a write that failed is tried again.
TEST_F(TrayTest, StatusPassWritesOnlyWhatDiffersFromWhatTheTrayShows) {
  Config c = default_config();
  c.model = "qwen3";
  write_config(c);
  Result<TrayHandles> built = build_tray(app);
  ASSERT_TRUE(built);
  TrayHandles handles = *built;
  bool up = false;
  app.probe = [&](std::string_view) { return ai::BackendHealth{up, {}, std::nullopt}; };
  std::size_t due = 0;
  app.reminders.due_count = [&](App&) { return due; };
  const auto pass = [&] {
    shell.clear_calls();
    handles.shown = tray_status_pass(app, handles);
    std::vector<std::string> writes = shell.calls_of(ShellOp::set_menu_item_text);
    for (const std::string& tip : shell.calls_of(ShellOp::set_tray_tooltip)) writes.push_back("tooltip " + tip);
    EXPECT_EQ(shell.calls_of(ShellOp::run_on_main_and_wait).size(), writes.size());
    return writes;
  };

  EXPECT_THAT(pass(), IsEmpty()) << "the tray shows what it was built with";
  up = true;
  EXPECT_THAT(pass(), ElementsAre("status \U0001F7E2 LLM connected"));
  c.model = "llama";
  write_config(c);
  due = 1;
  shell.inject_failure(ShellOp::set_tray_tooltip, "tray gone", std::nullopt, 0, 1);
  EXPECT_THAT(pass(), ElementsAre("model Model: llama", "tooltip Talvex \u2014 1 reminders"));
  EXPECT_EQ(handles.shown.tooltip, std::nullopt) << "the failed write is not taken as shown";
  EXPECT_THAT(pass(), ElementsAre("tooltip Talvex \u2014 1 reminders"));
  EXPECT_THAT(pass(), IsEmpty());
  EXPECT_EQ(shell.tray()->tooltip, "Talvex \u2014 1 reminders");
}

TEST_F(TrayTest, MenuEvents) {
  ASSERT_TRUE(build_tray(app));
  // Before onboarding, settings, model and reminders show the popup.
  for (std::string_view id : {"settings", "model", "reminders"}) {
    ASSERT_TRUE(shell.hide("main"));
    EXPECT_TRUE(shell.click_tray_item(id));
    EXPECT_TRUE(shell.window("main")->visible) << id;
    EXPECT_FALSE(shell.window("settings")->visible) << id;
  }
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all),
              ElementsAre(R"(popup-shown {"trigger":"system"})", R"(popup-shown {"trigger":"system"})",
                          R"(popup-shown {"trigger":"system"})"));
  write_config(onboarded());
  shell.clear_calls();
  EXPECT_TRUE(shell.click_tray_item("settings"));
  EXPECT_TRUE(shell.window("settings")->visible);
  EXPECT_TRUE(shell.click_tray_item("suggest"));
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre("settings-shown null"));  // still visible

  EXPECT_FALSE(app.background.stop_requested());
  EXPECT_TRUE(shell.click_tray_item("restart"));
  EXPECT_EQ(shell.restarts(), 1u);
  EXPECT_TRUE(app.background.stop_requested()) << "the tasks begin to end with the process";
  EXPECT_TRUE(shell.click_tray_item("quit"));
  EXPECT_EQ(shell.exit_status(), 0);
  EXPECT_FALSE(shell.click_tray_item("status"));  // disabled
}

// "Logs…" shows the window and starts the stream; a window that cannot take
// the focus starts nothing.
TEST_F(TrayTest, TheLogsItemShowsTheLogsWindowAndStartsTheStream) {
  ASSERT_TRUE(build_tray(app));
  ASSERT_FALSE(shell.window("logs")->visible);
  shell.inject_failure(ShellOp::focus, "no focus", std::string("logs"), 0, 1);
  EXPECT_TRUE(shell.click_tray_item("logs"));
  EXPECT_FALSE(LOG_STREAM_ENABLED.load());
  EXPECT_TRUE(shell.calls_of(ShellOp::emit_all).empty());

  EXPECT_TRUE(shell.click_tray_item("logs"));
  EXPECT_TRUE(shell.window("logs")->visible);
  EXPECT_TRUE(shell.window("logs")->focused);
  EXPECT_TRUE(LOG_STREAM_ENABLED.load());
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre("logs-shown null"));
}

}  // namespace
}  // namespace talvex::shell
