// The last input's age from the X server, on the test's Xvfb: it grows
// while nobody types and an input sent with xdotool resets it; the machine
// clock answers it once the source is installed. A server without the
// screen-saver extension (a second Xvfb started without it) and no server
// at all answer none.

#include "platform/linux/gtk/x_input_age.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/clock.hpp"

#include <X11/Xlib.h>

namespace talvex::platform::gtk {
namespace {

bool have_x() { return std::getenv("TALVEX_NO_X_REASON") == nullptr && std::getenv("DISPLAY") != nullptr; }

bool have_command(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(XInputAgeTest, GrowsWhileNobodyTypesAndAnInputResetsIt) {
  if (!have_x()) GTEST_SKIP() << "no X server";
  if (!have_command("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  XInputAge age;
  ASSERT_TRUE(age.available()) << "Xvfb has the screen-saver extension";
  ASSERT_EQ(std::system("xdotool key shift"), 0);
  // Not a timing figure: only lets the server's count move on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const std::optional<std::uint32_t> away = age.since_last_input_ms();
  ASSERT_TRUE(away);
  EXPECT_GE(*away, 1000u);
  ASSERT_EQ(std::system("xdotool key shift"), 0);
  const std::optional<std::uint32_t> back = age.since_last_input_ms();
  ASSERT_TRUE(back);
  EXPECT_LT(*back, *away) << "the input reset the age";

  EXPECT_EQ(os::default_clock().since_last_input_ms(), std::nullopt) << "nothing installed yet";
  {
    os::ScopedInputAgeSource installed(age);
    const std::optional<std::uint32_t> from_clock = os::default_clock().since_last_input_ms();
    ASSERT_TRUE(from_clock);
    EXPECT_LT(*from_clock, *away);
  }
  EXPECT_EQ(os::default_clock().since_last_input_ms(), std::nullopt) << "the scope took it away again";
}

// An X server of our own without the extension; ends with the test.
class ServerWithoutScreenSaver {
 public:
  ServerWithoutScreenSaver() {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Nothing allocates between fork and exec: other threads may hold the heap.
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-extension", "MIT-SCREEN-SAVER", "-nolisten",
             "tcp", "-screen", "0", "64x64x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a line break once it
    // accepts connections; the pipe stays open, or its write would fail.
    reader_ = fds[0];
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(reader_, &c, 1) == 1 && c != '\n') number += c;
    if (c == '\n' && !number.empty()) name_ = ":" + number;
  }
  ~ServerWithoutScreenSaver() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_ >= 0) close(reader_);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  int reader_ = -1;
  std::string name_;
};

TEST(XInputAgeTest, NoneWithoutTheExtensionOrWithoutAServer) {
  if (!have_command("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ServerWithoutScreenSaver server;
  ASSERT_FALSE(server.name().empty()) << "the second Xvfb did not start";
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr) << "the server answers";
  XCloseDisplay(display);
  XInputAge without(server.name().c_str());
  EXPECT_FALSE(without.available());
  EXPECT_EQ(without.since_last_input_ms(), std::nullopt);

  XInputAge nowhere(":65000");
  EXPECT_FALSE(nowhere.available());
  EXPECT_EQ(nowhere.since_last_input_ms(), std::nullopt);
}

}  // namespace
}  // namespace talvex::platform::gtk
