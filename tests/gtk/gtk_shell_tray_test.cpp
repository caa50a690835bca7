// The GTK shell's tray: the user told where no tray host shows it, the
// menu, the hosts that take the icon, the About dialog. First of the
// shell's cases: the warning is looked for before a later case clears the
// log.
#include "gtk/gtk_shell_fixture.hpp"

namespace talvex::gtk_test {
namespace {

// This display has no tray host: the user is told once, with the popup
// hotkey in force, and a Warn record says so (early, before a later case
// clears the log).
TEST_F(GtkShellTest, WithoutATrayHostTheUserIsToldOnceWithThePopupHotkey) {
  const std::string warning = "tray: no tray host shows the icon; the popup hotkey Alt+Ctrl+A opens Talvex";
  auto warnings = [&] {
    std::size_t n = 0;
    for (const LogRecord& r : collect_all_log_records()) n += r.level == "WARN" && r.msg == warning;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return warnings() > 0; }));
  EXPECT_EQ(warnings(), 1u);
  if (!has_dunst()) return;
  const std::string told = "The tray is not available on this desktop. Press Alt+Ctrl+A to open Talvex.";
  auto times_told = [&] {
    const std::vector<std::string> bodies = dunst_history();
    return std::count(bodies.begin(), bodies.end(), told);
  };
  EXPECT_TRUE(eventually([&] { return times_told() > 0; }));
  EXPECT_EQ(times_told(), 1);
}

TEST_F(GtkShellTest, TrayMenuIsBuiltWithTitleForTooltip) {
  const std::vector<std::string> lines = shell().tray_menu_lines();
  auto has = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("quit: Quit Talvex [CmdOrCtrl+Q]"));
  // The hotkeys as registered, each modifier named once.
  EXPECT_TRUE(has("suggest: Suggest Reply [Alt+Control+KeyA]"));
  EXPECT_TRUE(has("reminders: Reminders\u2026 [Alt+KeyR]"));
  EXPECT_TRUE(has("settings: Settings\u2026 [CmdOrCtrl+,]"));
  EXPECT_TRUE(has("---"));
  EXPECT_TRUE(shell().tray_title().starts_with("Talvex")) << shell().tray_title();
}

// The probe's tray, run for a few seconds past the shell's wait for a host,
// on a session bus of its own: what it says, what it printed on standard
// error, and its status.
struct TrayRun {
  std::string out;
  std::string err;
  int status = -1;
};

// The probe's own critical warnings (its web processes, WebKit's, are not
// what is under test).
std::string probe_criticals(const std::string& err) {
  std::istringstream lines(err);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("(talvex_gtk_probe:") && line.find("CRITICAL") != std::string::npos) out += line + "\n";
  }
  return out;
}

TrayRun run_tray_probe(const std::string& before) {
  const fs::path dir = program->home / "tray-run";
  fs::create_directories(dir);
  const std::string err = (dir / "err.txt").string();
  std::ofstream(dir / "run.sh") << before << program->elsewhere() << "'" << TALVEX_PROBE_PROGRAM << "' --tray 8 2>'"
                                << err << "'\necho status=$?\n";
  TrayRun run;
  // Only the probe's own lines: the session's other services print too.
  std::istringstream lines(run_command("dbus-run-session -- bash '" + (dir / "run.sh").string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("status=")) run.status = std::atoi(line.c_str() + 7);
    else if (line.starts_with("tray ")) run.out += line + "\n";
  }
  run.err = read_file(err);
  return run;
}

// A status-notifier host takes the icon by name from the icon folder and
// reads its menu with the items' keys; a tray of the older kind takes it as
// well; neither start prints a critical warning. With neither the shell
// says so, once.
TEST_F(GtkShellTest, TrayHostsTakeTheIconWithoutCriticalWarnings) {
  if (run_command("command -v dbus-run-session").empty()) GTEST_SKIP() << "dbus-run-session is not installed";
  const fs::path host_out = program->home / "tray-host.txt";
  TrayRun notifier = run_tray_probe(std::string("'") + TALVEX_TRAY_HOST_PROGRAM + "' >'" + host_out.string() +
                                    "' & for i in $(seq 300); do grep -q ready '" + host_out.string() + "' && break; sleep 0.1; done; ");
  EXPECT_EQ(notifier.status, 0) << notifier.err;
  EXPECT_EQ(notifier.out, "");
  EXPECT_EQ(probe_criticals(notifier.err), "");
  const std::string host = read_file(host_out);
  const std::size_t item = host.find("item icon=talvex-tray path=");
  ASSERT_NE(item, std::string::npos) << host;
  EXPECT_NE(host.find("status=Active"), std::string::npos) << host;
  EXPECT_NE(host.find("menu 3 entries"), std::string::npos) << host;
  // The panel reads the keys the menu shows with it, as it shows its own.
  EXPECT_NE(host.find("shortcut Control+Alt+a for Suggest Reply\n"), std::string::npos) << host;
  EXPECT_NE(host.find("shortcut Control+q for Quit Talvex\n"), std::string::npos) << host;
  // The host finds the icon by its name in the folder it was given.
  const std::string path = host.substr(item + 27, host.find(' ', item + 27) - item - 27);
  EXPECT_TRUE(path.starts_with((program->home / "runtime-other").string())) << path;

  TrayRun none = run_tray_probe("");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "tray unavailable\n");
  EXPECT_EQ(probe_criticals(none.err), "");

  if (run_command("command -v trayer").empty()) return;
  TrayRun xembed = run_tray_probe(
      "trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 "
      ">/dev/null 2>&1 & tray=$!; sleep 1; trap 'kill $tray' EXIT; ");
  EXPECT_EQ(xembed.status, 0) << xembed.err;
  EXPECT_EQ(xembed.out, "");
  EXPECT_EQ(probe_criticals(xembed.err), "");
}

TEST_F(GtkShellTest, AboutShowsTheProgramsIcon) {
  ASSERT_TRUE(program->on_main([&] { return shell().choose_tray_item("(about)"); }));
  auto logo_width = [&] {
    return program->on_main([] {
      int width = -1;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w != nullptr; w = w->next) {
        if (!GTK_IS_ABOUT_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
        GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(w->data));
        width = logo != nullptr ? gdk_pixbuf_get_width(logo) : 0;
      }
      g_list_free(windows);
      return width;
    });
  };
  ASSERT_TRUE(eventually([&] { return logo_width() >= 0; })) << "no About dialog";
  EXPECT_EQ(logo_width(), 64);
  program->on_main([] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_ABOUT_DIALOG(w->data)) gtk_widget_hide(GTK_WIDGET(w->data));
    }
    g_list_free(windows);
    return true;
  });
}

}  // namespace
}  // namespace talvex::gtk_test
