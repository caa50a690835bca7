// A second program for the desktop shell's tests: what another instance of
// Talvex meets on the same display and session.
//   --grab-popup-hotkey      starts a shell and claims Ctrl+Alt+KeyA
//   --notify-without-daemon  shows a notification where no daemon answers
//   --restart                holds the popup hotkey and restarts once; the
//                            new process claims the hotkey again
//   --second-copy            starts a shell: "setup ran" once it is up
//   --tray SECONDS           builds a tray and runs for SECONDS; says "tray
//                            unavailable" when no tray host takes it
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
  using namespace talvex;
  platform::gtk::GtkShell shell(app::generate_app_context(app::embedded_assets()));
  if (argc > 1 && std::strcmp(argv[1], "--grab-popup-hotkey") == 0) {
    return shell.run([&]() -> Status {
      const platform::Shortcut popup{static_cast<unsigned>(platform::Modifier::control) |
                                         static_cast<unsigned>(platform::Modifier::alt),
                                     "KeyA"};
      Status s = shell.register_shortcut(popup);
      std::printf("%s\n", s ? "registered" : s.error().c_str());
      shell.exit(0);
      return {};
    });
  }
  if (argc > 1 && std::strcmp(argv[1], "--notify-without-daemon") == 0) {
    Status s = shell.show_notification({"Talvex", "body", "View", "reminder", nullptr});
    std::printf("%s\n", s ? "shown" : ("refused: " + s.error()).c_str());
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--restart") == 0) {
    const bool again = std::getenv("TALVEX_PROBE_RESTARTED") != nullptr;
    setenv("TALVEX_PROBE_RESTARTED", "1", 1);
    return shell.run([&]() -> Status {
      const platform::Shortcut popup{static_cast<unsigned>(platform::Modifier::control) |
                                         static_cast<unsigned>(platform::Modifier::shift),
                                     "F8"};
      Status s = shell.register_shortcut(popup);
      std::printf("%s %s\n", again ? "restarted" : "started", s ? "registered" : s.error().c_str());
      std::fflush(stdout);
      if (again) shell.exit(0);
      else shell.restart();
      return {};
    });
  }
  if (argc > 1 && std::strcmp(argv[1], "--second-copy") == 0) {
    return shell.run([&]() -> Status {
      std::printf("setup ran\n");
      shell.exit(0);
      return {};
    });
  }
  if (argc > 2 && std::strcmp(argv[1], "--tray") == 0) {
    const unsigned seconds = unsigned(std::atoi(argv[2]));
    return shell.run([&]() -> Status {
      platform::TrayDefinition tray;
      tray.icon = *shell.default_window_icon();
      tray.tooltip = "Talvex";
      tray.menu = {platform::MenuItem{"suggest", "Suggest Reply", true, "Control+Alt+KeyA"}, platform::MenuAbout{},
                   platform::MenuItem{"quit", "Quit Talvex", true, "CmdOrCtrl+Q"}};
      tray.on_unavailable = [] {
        std::printf("tray unavailable\n");
        std::fflush(stdout);
      };
      if (Status created = shell.create_tray(std::move(tray)); !created) return created;
      g_timeout_add_seconds(seconds, [](gpointer data) -> gboolean {
        static_cast<platform::gtk::GtkShell*>(data)->exit(0);
        return G_SOURCE_REMOVE;
      }, &shell);
      return {};
    });
  }
  std::fprintf(stderr, "usage: %s --grab-popup-hotkey | --notify-without-daemon | --restart | --second-copy | --tray SECONDS\n",
               argv[0]);
  return 2;
}
