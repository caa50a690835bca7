#include "shell/startup.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "shell/commands.hpp"
#include "shell/reminder_wiring.hpp"
#include "shell/hotkeys.hpp"
#include "shell_fixture.hpp"

namespace talvex::shell {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::ShellOp;

class StartupTest : public ShellTest {
 protected:
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_all_log_records()) out.push_back(r.level + " " + r.msg);
    return out;
  }
};

TEST_F(StartupTest, SetupRunsInOrderOnAFirstRun) {
  std::vector<std::string> reminder_steps;
  app.reminders.add_states = [&](App& a, const Config&) {
    // Every state of the shell exists before the reminders' are added.
    EXPECT_TRUE(a.states.hotkeys && a.states.generation && a.states.detected);
    for (const char* name : {"ActionItemStore", "ActiveConversations", "ReminderRuntime"}) {
      a.states.added.emplace_back(name);
    }
    reminder_steps.push_back("states");
  };
  app.reminders.start_tasks = [&](App&) { reminder_steps.push_back("tasks"); };
  shell.set_autostart(false);
  shell.set_page_ready("main", false);

  EXPECT_EQ(run(app), 0);
  EXPECT_FALSE(shell.fatal_error());
  EXPECT_THAT(shell.calls(),
              ElementsAre("set_command_handler", "set_close_handler", "set_shortcut_handler", "run",
                          "register_shortcut Control+Alt+KeyA", "register_shortcut Alt+KeyR",
                          "is_autostart_enabled", "enable_autostart",
                          "check_accelerator Control+Alt+KeyA", "check_accelerator Alt+KeyR",
                          "check_accelerator CmdOrCtrl+,", "check_accelerator CmdOrCtrl+Q",
                          "default_window_icon", "create_tray " + DEFAULT_TOOLTIP,
                          "has_window main", "is_visible main", "show main", "focus main",
                          R"(emit_all popup-shown {"trigger":"system"})"));
  EXPECT_THAT(app.states.added,
              ElementsAre("HotkeyBindings", "GenerationCounter", "DetectedSource",
                          "ActionItemStore", "ActiveConversations", "ReminderRuntime"));
  EXPECT_THAT(reminder_steps, ElementsAre("states", "tasks"));
  EXPECT_EQ(tasks.queued.size(), 1u);  // the tray status task
  EXPECT_TRUE(shell.autostart());
  EXPECT_FALSE(config_text().has_value());  // setup writes nothing

  // The page was not ready yet: the event waits for it, then arrives.
  EXPECT_THAT(shell.deliveries("main"), IsEmpty());
  shell.set_page_ready("main", true);
  EXPECT_EQ(shell.deliveries("main"),
            (std::vector<platform::Delivery>{{"popup-shown", R"({"trigger":"system"})"}}));
  // No view of it listened yet: once one does, the showing goes out again.
  shell.clear_calls();
  shell.page_listens("main", "popup-shown");
  EXPECT_THAT(shell.calls_of(ShellOp::emit_all), ElementsAre(R"(popup-shown {"trigger":"system"})"));

  // The loop has returned, so the program is over: the tray task, not yet
  // begun, never begins.
  EXPECT_TRUE(app.background.stop_requested());
  shell.clear_calls();
  EXPECT_EQ(tasks.run_all(), 1u);
  EXPECT_THAT(shell.calls(), IsEmpty());
}

TEST_F(StartupTest, OnboardedShowsNothingAndBadHotkeysFallBackSilently) {
  Config c = onboarded();
  c.hotkey = {{"Ctrl"}, "KeyA"};
  c.reminder_hotkey = {{"alt"}, "keyr"};
  c.launch_at_login = false;
  write_config(c);
  const std::string stored = *config_text();
  shell.set_autostart(true);
  clear_logs();

  EXPECT_EQ(run(app), 0);
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::popup), CTRL_ALT_A);
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::reminder), ALT_R);
  EXPECT_EQ(shell.registered_shortcuts(), (std::vector<platform::Shortcut>{CTRL_ALT_A, ALT_R}));
  // The tray shows the hotkeys that were registered, not the stored words.
  const std::optional<platform::TrayDefinition> tray = shell.tray();
  ASSERT_TRUE(tray);
  std::vector<std::string> accelerators;
  for (const platform::MenuEntry& e : tray->menu) {
    const auto* item = std::get_if<platform::MenuItem>(&e);
    if (item && (item->id == "suggest" || item->id == "reminders")) {
      accelerators.push_back(item->accelerator.value_or("-"));
    }
  }
  EXPECT_THAT(accelerators, ElementsAre("Control+Alt+KeyA", "Alt+KeyR"));
  EXPECT_EQ(tray->tooltip, DEFAULT_TOOLTIP);
  EXPECT_FALSE(shell.autostart());
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_EQ(*config_text(), stored);
  EXPECT_THAT(warnings(), IsEmpty());
}

// A copy refused because another one runs names the popup hotkey that one
// took from the configuration, and writes nothing (not even the migration
// of an old file).
TEST_F(StartupTest, ASecondCopysNoticeNamesTheConfiguredHotkeyAndWritesNothing) {
  EXPECT_EQ(shell.second_copy_notice(), std::nullopt);
  EXPECT_EQ(run(app), 0);
  EXPECT_EQ(shell.second_copy_notice(), "Talvex is already running. Press Ctrl+Alt+A to open it.");
  struct Case {
    Hotkey hotkey;
    std::string named;
  } cases[] = {
      {{{"shift", "super"}, "F9"}, "Shift+Win+F9"},
      {{{"alt", "ctrl", "alt"}, "KeyA"}, "Alt+Ctrl+A"},  // a word twice: its own order
      {{{"ctrl", "alt"}, "NoSuchKey"}, "Ctrl+Alt+A"},  // not taken: the default runs
  };
  for (const Case& c : cases) {
    Config old = onboarded();
    old.hotkey = c.hotkey;
    old.version = 1;
    write_config(old);
    const std::optional<std::string> stored = config_text();
    EXPECT_EQ(shell.second_copy_notice(), "Talvex is already running. Press " + c.named + " to open it.");
    EXPECT_EQ(config_text(), stored);
  }
  std::filesystem::remove(config_file());
  EXPECT_EQ(shell.second_copy_notice(), "Talvex is already running. Press Ctrl+Alt+A to open it.");
  EXPECT_FALSE(config_text());
}

TEST_F(StartupTest, TakenPopupHotkeyEndsStartUpAfterRetrying) {
  shell.take_shortcut(CTRL_ALT_A);
  EXPECT_NE(run(app), 0);
  EXPECT_EQ(shell.fatal_error(), "register hotkey: that shortcut is unavailable (already in use)");
  EXPECT_EQ(clock.elapsed(), std::chrono::seconds(5));
  EXPECT_FALSE(shell.tray());
  EXPECT_TRUE(tasks.queued.empty());
  EXPECT_FALSE(shell.window("main")->visible);
}

TEST_F(StartupTest, TakenReminderHotkeyIsOnlyWarnedAbout) {
  write_config(onboarded());
  shell.take_shortcut(ALT_R);
  shell.inject_failure(ShellOp::is_autostart_enabled, "no registry");
  shell.inject_failure(ShellOp::enable_autostart, "access denied");
  clear_logs();
  EXPECT_EQ(run(app), 0);
  EXPECT_THAT(warnings(),
              ElementsAre("WARN register reminder hotkey (non-fatal): that shortcut is unavailable "
                          "(already in use)",
                          "WARN launch-at-login setup failed (non-fatal): launch-at-login: access "
                          "denied"));
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::reminder), ALT_R);
  EXPECT_TRUE(shell.tray());
}

// Both hotkeys the same (a hand-edited file, the words in another order):
// the second is refused at once, without the retries that a hotkey held by
// another program gets.
TEST_F(StartupTest, BothHotkeysTheSameRefusesTheSecondAtOnce) {
  Config c = onboarded();
  c.reminder_hotkey = {{"alt", "ctrl"}, "KeyA"};
  write_config(c);
  clear_logs();
  EXPECT_EQ(run(app), 0);
  EXPECT_THAT(shell.calls_of(ShellOp::register_shortcut), ElementsAre("Control+Alt+KeyA"));
  EXPECT_EQ(clock.elapsed(), platform::FakeClock::duration::zero());
  EXPECT_THAT(warnings(), ElementsAre("WARN register reminder hotkey (non-fatal): that shortcut is "
                                      "unavailable (already in use)"));
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::reminder), CTRL_ALT_A);
  EXPECT_EQ(shell.registered_shortcuts(), (std::vector<platform::Shortcut>{CTRL_ALT_A}));
  EXPECT_TRUE(shell.tray());
  // A press is the popup's.
  ASSERT_TRUE(shell.press_shortcut(CTRL_ALT_A));
  EXPECT_TRUE(shell.window("main")->visible);
}

// Start-up removes what killed saves of every stored file left (numbered
// temporaries of ended processes, the fixed ones), and makes an existing
// folder that others may enter the user's alone.
TEST_F(StartupTest, LeftoversOfKilledSavesGoAndTheFolderBecomesTheUsers) {
  app.reminders = reminders_wired();
  write_config(onboarded());
  const std::filesystem::path folder = config_file().parent_path();
  constexpr std::uint64_t NO_PROCESS = 4'194'305;  // above any process id Linux gives
  auto put = [&](const std::string& name) { std::ofstream(folder / name) << "a whole copy"; };
  const std::vector<std::string> gone = {
      fmt::format("config.json.tmp.{}.3", NO_PROCESS),
      fmt::format("config.json.bak.tmp.{}.0", NO_PROCESS),
      "action_items.json.tmp",
      fmt::format("action_items.json.bak.tmp.{}.2", NO_PROCESS),
      "reminder_notify.json.tmp",
  };
  for (const std::string& name : gone) put(name);
  std::vector<std::string> kept = {"config.json", "other.json.tmp",
                                   fmt::format("config.json.tmp.{}.x", NO_PROCESS)};
#ifndef _WIN32
  // A process that runs may be writing through its own.
  kept.push_back(fmt::format("config.json.tmp.{}.1", ::getppid()));
#endif
  for (const std::string& name : kept) {
    if (name != "config.json") put(name);
  }
  // A folder at such a name is nobody's temporary.
  kept.push_back(fmt::format("config.json.tmp.{}.4", NO_PROCESS));
  std::filesystem::create_directory(folder / kept.back());
  std::sort(kept.begin(), kept.end());
#ifndef _WIN32
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
#endif
  clear_logs();

  EXPECT_EQ(run(app), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".lock")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(StartupTest, ClosingHidesAndClosingTheLogsStopsTheStream) {
  write_config(onboarded());
  EXPECT_EQ(run(app), 0);
  ASSERT_TRUE(shell.show("logs"));
  LOG_STREAM_ENABLED = true;
  EXPECT_TRUE(shell.request_close("main"));
  EXPECT_TRUE(LOG_STREAM_ENABLED.load());
  EXPECT_TRUE(shell.request_close("logs"));
  EXPECT_FALSE(LOG_STREAM_ENABLED.load());
  EXPECT_FALSE(shell.window("logs")->visible);
}

// The system's request to end (SIGTERM, SIGINT) ends the program as Quit
// does, once it runs: the loop ends with status 0.
TEST_F(StartupTest, TheSystemsRequestToEndEndsAsQuitDoes) {
  write_config(onboarded());
  EXPECT_EQ(run(app), 0);
  shell.clear_calls();
  EXPECT_TRUE(shell.request_end());
  EXPECT_THAT(shell.calls(), ElementsAre("exit 0"));
  EXPECT_EQ(shell.exit_status(), 0);
}

TEST_F(StartupTest, LogLinesGoToEveryPage) {
  LogLineEmitter emit = log_line_emitter(app.handle);
  emit(LogRecord{3, "2026-01-01T00:00:00+00:00", "WARN", "t", "m"});
  EXPECT_EQ(shell.deliveries("logs"),
            (std::vector<platform::Delivery>{
                {"log-line", R"({"seq":3,"ts":"2026-01-01T00:00:00+00:00","level":"WARN","target":"t","msg":"m"})"}}));
}

class SaveConfigTest : public StartupTest {
 protected:
  SaveConfigTest() {
    write_config(onboarded());
    EXPECT_EQ(run(app), 0);
  }
};

TEST_F(SaveConfigTest, StepsAlreadyDoneStayDone) {
  const std::string stored = *config_text();
  Config c = onboarded();
  c.hotkey = {{"shift"}, "F2"};
  c.endpoint = "http://example.com:1234";
  Status s = save_config(app, c);
  EXPECT_EQ(s.error(), "endpoint must be localhost: http://example.com:1234");
  EXPECT_EQ(app.states.hotkeys->get(HotkeySlot::popup), shortcut(SHIFT, "F2"));
  EXPECT_EQ(*config_text(), stored);

  shell.take_shortcut(shortcut(CTRL, "KeyM"));
  c.endpoint = "http://localhost:1234";
  c.reminder_hotkey = {{"ctrl"}, "KeyM"};
  EXPECT_EQ(save_config(app, c).error(), "that shortcut is unavailable (already in use)");
  EXPECT_EQ(*config_text(), stored);
}

TEST_F(SaveConfigTest, StartAtLoginFailureIsOnlyWarned) {
  int applied = 0;
  app.reminders.apply_config = [&](App&, const Config&) { ++applied; };
  shell.inject_failure(ShellOp::disable_autostart, "access denied");
  Config c = onboarded();
  c.theme = Theme::Dark;
  c.launch_at_login = false;
  clear_logs();
  ASSERT_TRUE(save_config(app, c));
  EXPECT_EQ(load_app_config(app.handle), c);
  EXPECT_EQ(applied, 1);
  EXPECT_THAT(warnings(), ElementsAre("WARN launch-at-login apply failed (non-fatal): "
                                      "launch-at-login: access denied"));
  // Only a change writes the registration.
  shell.clear_calls();
  ASSERT_TRUE(apply_launch_at_login(app, true));
  ASSERT_TRUE(apply_launch_at_login(app, true));
  EXPECT_THAT(shell.calls_of(ShellOp::enable_autostart), ::testing::SizeIs(0));
}

}  // namespace
}  // namespace talvex::shell
