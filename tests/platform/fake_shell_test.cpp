#include "platform/fake/shell.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/printers.hpp"

namespace talvex::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Shortcut CTRL_ALT_A{static_cast<unsigned>(Modifier::control) | static_cast<unsigned>(Modifier::alt),
                          "KeyA"};
const Shortcut ALT_R{static_cast<unsigned>(Modifier::alt), "KeyR"};

// ---- Record and failures ----

TEST(FakeShell, RecordsEveryCallInOrderWithItsArguments) {
  FakeShell shell;
  ASSERT_TRUE(shell.has_window("main"));
  ASSERT_TRUE(shell.is_visible("main").ok());
  ASSERT_TRUE(shell.set_position("main", {-720, 40}).ok());
  ASSERT_TRUE(shell.show("main").ok());
  ASSERT_TRUE(shell.focus("main").ok());
  ASSERT_TRUE(shell.emit_all("popup-shown", R"({"trigger":"hotkey"})").ok());
  ASSERT_TRUE(shell.register_shortcut(CTRL_ALT_A).ok());
  EXPECT_THAT(shell.calls(), ElementsAre("has_window main", "is_visible main",
                                         "set_position main -720 40", "show main", "focus main",
                                         R"(emit_all popup-shown {"trigger":"hotkey"})",
                                         "register_shortcut Control+Alt+KeyA"));
  EXPECT_THAT(shell.calls_of(ShellOp::show), ElementsAre("main"));
  EXPECT_THAT(shell.calls_of(ShellOp::monitors), IsEmpty());
  EXPECT_EQ(shell.window("main")->position, (PhysicalPosition{-720, 40}));
}

TEST(FakeShell, FailsCallsOnCueByCountAndArgument) {
  FakeShell shell;
  // Only the second and third show of "settings" fail; "main" is untouched.
  shell.inject_failure(ShellOp::show, "show refused", "settings", 1, 2);
  EXPECT_TRUE(shell.show("settings").ok());
  EXPECT_EQ(shell.show("settings").error(), "show refused");
  EXPECT_TRUE(shell.show("main").ok());
  EXPECT_EQ(shell.show("settings").error(), "show refused");
  EXPECT_TRUE(shell.show("settings").ok());

  // A failed call changes nothing, and is still recorded.
  shell.inject_failure(ShellOp::hide, "hide refused");
  EXPECT_EQ(shell.hide("main").error(), "hide refused");
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_THAT(shell.calls_of(ShellOp::hide), ElementsAre("main"));

  shell.inject_failure(ShellOp::cursor_position, "no pointer");
  shell.inject_failure(ShellOp::post_to_main, "loop ended");
  EXPECT_EQ(shell.cursor_position().error(), "no pointer");
  EXPECT_EQ(shell.post_to_main([] {}).error(), "loop ended");
  EXPECT_EQ(shell.posted_pending(), 0u);

  shell.clear_failures();
  EXPECT_TRUE(shell.hide("main").ok());
  EXPECT_FALSE(shell.window("main")->visible);
}

// ---- Windows ----

TEST(FakeShell, WindowsStartHiddenAndKeepOneFocus) {
  FakeShell shell;
  for (std::string_view label : {"main", "settings", "reminder", "logs"}) {
    EXPECT_FALSE(*shell.is_visible(label)) << label;
  }
  ASSERT_TRUE(shell.show("main").ok());
  ASSERT_TRUE(shell.focus("main").ok());
  ASSERT_TRUE(shell.show("settings").ok());
  ASSERT_TRUE(shell.focus("settings").ok());
  EXPECT_FALSE(*shell.is_focused("main"));
  EXPECT_TRUE(*shell.is_focused("settings"));

  // Visible but not focused: the case the popup toggle re-centres.
  shell.focus_elsewhere();
  EXPECT_TRUE(*shell.is_visible("settings"));
  EXPECT_FALSE(*shell.is_focused("settings"));

  EXPECT_FALSE(shell.has_window("nope"));
  EXPECT_EQ(shell.show("nope").error(), "window not found: nope");
}

TEST(FakeShell, CloseRequestHidesAndTellsTheHandler) {
  FakeShell shell;
  std::vector<std::string> heard;
  shell.set_close_handler([&](const std::string& label) {
    // Hidden before the handler runs, and the handler may call the shell.
    EXPECT_FALSE(*shell.is_visible(label));
    heard.push_back(label);
  });
  ASSERT_TRUE(shell.show("logs").ok());
  ASSERT_TRUE(shell.focus("logs").ok());
  EXPECT_TRUE(shell.request_close("logs"));
  EXPECT_THAT(heard, ElementsAre("logs"));
  EXPECT_TRUE(shell.has_window("logs"));  // never destroyed
  EXPECT_FALSE(shell.window("logs")->focused);
  EXPECT_FALSE(shell.request_close("nope"));
  EXPECT_THAT(heard, ElementsAre("logs"));
}

// ---- Lifecycle ----

TEST(FakeShell, PostedWorkRunsOnlyWhenTheTestRunsIt) {
  FakeShell shell;
  std::vector<int> ran;
  ASSERT_TRUE(shell.post_to_main([&] {
    ran.push_back(1);
    // Work posted while posted work runs runs in the same turn.
    (void)shell.post_to_main([&] { ran.push_back(3); });
  }).ok());
  ASSERT_TRUE(shell.post_to_main([&] { ran.push_back(2); }).ok());
  EXPECT_THAT(ran, IsEmpty());
  EXPECT_EQ(shell.run_posted(), 3u);
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));

  // On the main thread, run-and-wait runs inline.
  ASSERT_TRUE(shell.run_on_main_and_wait([&] { ran.push_back(4); }).ok());
  EXPECT_THAT(ran, ElementsAre(1, 2, 3, 4));
}

TEST(FakeShell, RunAndWaitFromAnotherThreadWaitsForTheMainThread) {
  FakeShell shell;
  std::thread::id ran_on;
  bool returned = false;
  std::thread worker([&] {
    ASSERT_TRUE(shell.run_on_main_and_wait([&] { ran_on = std::this_thread::get_id(); }).ok());
    returned = true;
  });
  EXPECT_EQ(shell.wait_and_run_posted(), 1u);
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(FakeShell, RunRunsSetupThenThePostedWork) {
  FakeShell shell;
  std::vector<std::string> steps;
  int status = shell.run([&] {
    steps.push_back("setup");
    (void)shell.post_to_main([&] {
      steps.push_back("posted");
      shell.exit(3);
    });
    return Status{};
  });
  EXPECT_THAT(steps, ElementsAre("setup", "posted"));
  EXPECT_EQ(status, 3);
  EXPECT_EQ(shell.exit_status(), 3);

  FakeShell failing;
  EXPECT_EQ(failing.run([] { return Status(fail("register hotkey: taken")); }), 1);
  EXPECT_EQ(failing.fatal_error(), "register hotkey: taken");
}

// ---- Events, channels and commands ----

TEST(FakeShell, EventsReachEveryPageOrOneAndWaitForAPageThatIsNotReady) {
  FakeShell shell;
  shell.set_page_ready("main", false);
  ASSERT_TRUE(shell.emit_all("reminder-notify", R"({"count":2})").ok());
  ASSERT_TRUE(shell.emit_to("reminder", "reminder-shown", "null").ok());
  EXPECT_THAT(shell.deliveries("main"), IsEmpty());
  EXPECT_THAT(shell.deliveries("settings"), ElementsAre(Delivery{"reminder-notify", R"({"count":2})"}));
  EXPECT_THAT(shell.deliveries("reminder"), ElementsAre(Delivery{"reminder-notify", R"({"count":2})"},
                                                        Delivery{"reminder-shown", "null"}));
  ASSERT_TRUE(shell.emit_all("popup-shown", R"({"trigger":"system"})").ok());
  shell.set_page_ready("main", true);
  EXPECT_THAT(shell.deliveries("main"),
              ElementsAre(Delivery{"reminder-notify", R"({"count":2})"},
                          Delivery{"popup-shown", R"({"trigger":"system"})"}));
  EXPECT_EQ(shell.emit_to("nope", "x", "null").error(), "window not found: nope");
}

TEST(FakeShell, PageEmitsReachThePagesAndTheHandler) {
  FakeShell shell;
  std::vector<std::string> heard;
  shell.set_page_event_handler([&](const PageEvent& e) {
    heard.push_back(e.from_label + " " + e.event + " " + e.payload + " " + e.to_label.value_or("*"));
  });
  shell.page_emit("settings", "config-changed", "null");
  shell.page_emit("main", "ping", "1", "logs");
  EXPECT_THAT(heard, ElementsAre("settings config-changed null *", "main ping 1 logs"));
  EXPECT_THAT(shell.deliveries("main"), ElementsAre(Delivery{"config-changed", "null"}));
  EXPECT_THAT(shell.deliveries("logs"),
              ElementsAre(Delivery{"config-changed", "null"}, Delivery{"ping", "1"}));
}

TEST(FakeShell, CommandsCarryTheirPageAndOriginAndUnknownOnesAreRejected) {
  FakeShell shell;
  std::vector<std::string> seen;
  std::vector<std::thread> tasks;
  shell.set_command_handler([&](CommandCall call) {
    seen.push_back(call.name + " " + call.args + " " + call.label + " " + call.origin);
    if (call.name == "greet") {
      call.responder.resolve(R"("hi")");
      return true;
    }
    if (call.name == "slow") {
      // Answered later by a task, as the runtime's commands are.
      tasks.emplace_back([responder = call.responder] { responder.reject(R"("late")"); });
      return true;
    }
    return false;
  });
  std::size_t greet = shell.invoke("main", "greet", R"({"name":"A"})");
  std::size_t foreign = shell.invoke("main", "greet", "{}", "https://evil.example");
  std::size_t unknown = shell.invoke("logs", "Greet", "{}");
  std::size_t slow = shell.invoke("settings", "slow", "{}");
  EXPECT_EQ(shell.answer(greet), (Answer{true, R"("hi")"}));
  EXPECT_EQ(shell.answer(unknown), (Answer{false, R"("Command Greet not found")"}));
  EXPECT_EQ(shell.wait_answer(slow), (Answer{false, R"("late")"}));
  for (auto& t : tasks) t.join();
  EXPECT_TRUE(shell.answer(foreign).has_value());
  EXPECT_THAT(seen, ElementsAre(R"(greet {"name":"A"} main talvex://localhost)",
                                "greet {} main https://evil.example", "Greet {} logs talvex://localhost",
                                "slow {} settings talvex://localhost"));
  EXPECT_EQ(shell.app_origin(), "talvex://localhost");

  FakeShell bare;  // no handler installed
  EXPECT_EQ(bare.answer(bare.invoke("main", "greet", "{}")),
            (Answer{false, R"("Command greet not found")"}));
}

TEST(FakeShell, ChannelsKeepEachCallsMessagesApartAndInOrder) {
  FakeShell shell;
  StreamSink<std::string> pieces = json_channel_sink<std::string>(
      shell.channel("main", 1), [](const std::string& piece) { return "\"" + piece + "\""; });
  StreamSink<std::string> progress = shell.channel("main", 2);
  std::thread worker([&] {
    pieces("Hel");
    pieces("lo");
  });
  worker.join();
  progress(R"({"phase":"done"})");
  EXPECT_THAT(shell.channel_messages("main", 1), ElementsAre(R"("Hel")", R"("lo")"));
  EXPECT_THAT(shell.channel_messages("main", 2), ElementsAre(R"({"phase":"done"})"));
  EXPECT_THAT(shell.channel_messages("settings", 1), IsEmpty());
}

// ---- Tray ----

TrayDefinition tray_with(std::function<void(const std::string&)> handler) {
  TrayDefinition definition;
  definition.icon = Image{16, 16, std::vector<std::uint8_t>(1024, 0)};
  definition.tooltip = "Talvex";
  definition.menu = {MenuItem{"status", "🔴 LLM disconnected", false, std::nullopt}, MenuSeparator{},
               MenuItem{"suggest", "Suggest Reply", true, "Control+Alt+KeyA"}, MenuAbout{},
               MenuItem{"quit", "Quit Talvex", true, "CmdOrCtrl+Q"}};
  definition.on_menu_item = std::move(handler);
  return definition;
}

TEST(FakeShell, TrayItemsReachTheHandlerAndTakeNewTexts) {
  FakeShell shell;
  std::vector<std::string> clicked;
  EXPECT_FALSE(shell.click_tray_item("quit"));  // no tray yet
  ASSERT_TRUE(shell.create_tray(tray_with([&](const std::string& id) { clicked.push_back(id); })).ok());
  EXPECT_TRUE(shell.click_tray_item("suggest"));
  EXPECT_TRUE(shell.click_tray_item("quit"));
  EXPECT_FALSE(shell.click_tray_item("status"));  // disabled
  EXPECT_FALSE(shell.click_tray_item("logs"));    // not in the menu
  EXPECT_THAT(clicked, ElementsAre("suggest", "quit"));

  ASSERT_TRUE(shell.set_menu_item_text("status", "🟢 LLM connected").ok());
  ASSERT_TRUE(shell.set_tray_tooltip("Talvex — 2 reminders").ok());
  EXPECT_EQ(shell.set_menu_item_text("model", "Model: x").error(), "menu item not found: model");
  std::optional<TrayDefinition> tray = shell.tray();
  EXPECT_EQ(std::get<MenuItem>(tray->menu[0]).text, "🟢 LLM connected");
  EXPECT_EQ(tray->tooltip, "Talvex — 2 reminders");
  EXPECT_FALSE(shell.create_tray(tray_with(nullptr)).ok());  // one tray per process
}

TEST(FakeShell, RefusedAcceleratorIsRefusedByTheCheckAndTheTray) {
  FakeShell shell;
  shell.refuse_accelerator("Control+Alt+KeyA", "bad accelerator");
  EXPECT_TRUE(shell.check_accelerator("CmdOrCtrl+Q").ok());
  EXPECT_EQ(shell.check_accelerator("Control+Alt+KeyA").error(), "bad accelerator");
  EXPECT_EQ(shell.create_tray(tray_with(nullptr)).error(), "bad accelerator");
  EXPECT_FALSE(shell.tray().has_value());
}

// ---- Global shortcuts ----

TEST(FakeShell, TakenOrHeldShortcutIsRefusedAsInUse) {
  FakeShell shell;
  shell.take_shortcut(ALT_R);
  EXPECT_EQ(shell.register_shortcut(ALT_R).error(), SHORTCUT_IN_USE);
  ASSERT_TRUE(shell.register_shortcut(CTRL_ALT_A).ok());
  EXPECT_EQ(shell.register_shortcut(CTRL_ALT_A).error(), SHORTCUT_IN_USE);
  EXPECT_THAT(shell.registered_shortcuts(), ElementsAre(CTRL_ALT_A));
  EXPECT_EQ(shell.unregister_shortcut(ALT_R).error(), "shortcut not registered: Alt+KeyR");
}

TEST(FakeShell, OnlyRegisteredShortcutsReachTheHandler) {
  FakeShell shell;
  std::vector<std::string> heard;
  shell.set_shortcut_handler([&](const Shortcut& s, ShortcutState state) {
    heard.push_back(shortcut_text(s) + (state == ShortcutState::pressed ? " down" : " up"));
  });
  ASSERT_TRUE(shell.register_shortcut(CTRL_ALT_A).ok());
  EXPECT_TRUE(shell.press_shortcut(CTRL_ALT_A));
  EXPECT_TRUE(shell.release_shortcut(CTRL_ALT_A));
  EXPECT_FALSE(shell.press_shortcut(ALT_R));
  ASSERT_TRUE(shell.unregister_shortcut(CTRL_ALT_A).ok());
  EXPECT_FALSE(shell.press_shortcut(CTRL_ALT_A));
  EXPECT_THAT(heard, ElementsAre("Control+Alt+KeyA down", "Control+Alt+KeyA up"));
}

// ---- Start at login, notifications, the opener, the assets ----

TEST(FakeShell, AutostartFollowsEnableAndDisable) {
  FakeShell shell;
  EXPECT_FALSE(*shell.is_autostart_enabled());
  ASSERT_TRUE(shell.enable_autostart().ok());
  EXPECT_TRUE(*shell.is_autostart_enabled());
  shell.inject_failure(ShellOp::disable_autostart, "access denied");
  EXPECT_EQ(shell.disable_autostart().error(), "access denied");
  EXPECT_TRUE(shell.autostart());
}

TEST(FakeShell, NotificationActivationReachesItsCallback) {
  FakeShell shell;
  std::vector<std::string> activations;
  Notification toast{"2 reminders", "Due today", "View", "view",
                     [&](const std::string& argument) { activations.push_back(argument); }};
  ASSERT_TRUE(shell.show_notification(toast).ok());
  EXPECT_THAT(shell.calls_of(ShellOp::show_notification), ElementsAre("2 reminders | Due today | View"));
  EXPECT_TRUE(shell.activate_notification(0, "view"));
  EXPECT_TRUE(shell.activate_notification(0, ""));
  EXPECT_TRUE(shell.activate_notification(0, std::string(NOTIFICATION_CLOSED)));
  EXPECT_FALSE(shell.activate_notification(1, "view"));
  EXPECT_THAT(activations, ElementsAre("view", "", "__closed"));

  shell.inject_failure(ShellOp::show_notification, "no notification daemon");
  EXPECT_EQ(shell.show_notification(toast).error(), "no notification daemon");
  EXPECT_EQ(shell.notifications().size(), 1u);
}

TEST(FakeShell, OpenerRefusesOtherSchemesBeforeOpening) {
  FakeShell shell;
  EXPECT_TRUE(shell.open_url("https://ollama.com/download").ok());
  EXPECT_EQ(shell.open_url("file:///etc/passwd").error(), "url not allowed: file:///etc/passwd");
  EXPECT_THAT(shell.opened_urls(), ElementsAre("https://ollama.com/download"));
}

TEST(FakeShell, AssetsAnswerByExactPath) {
  FakeShell shell;
  shell.add_asset("/index.html", Asset{"<!doctype html>", "text/html"});
  Result<Asset> page = shell.asset("/index.html");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(shell.asset("index.html").error(), "asset not found: index.html");
}

TEST(FakeShell, AppHandleCarriesIt) {
  FakeShell shell;
  AppHandle app(os::AppDirs::unknown(), shell);
  AppHandle copy = app;
  ASSERT_TRUE(copy.has_shell());
  ASSERT_TRUE(copy.shell().show("main").ok());
  EXPECT_TRUE(shell.window("main")->visible);
}

}  // namespace
}  // namespace talvex::platform
