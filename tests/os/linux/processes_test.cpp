// The /proc reader and the ending of this process's children, which the
// desktop shell runs before it starts itself anew in its own place.
#include "os/linux/processes.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace talvex::os {
namespace {

TEST(ProcessStats, ReadsNameStateAndParentOfAStatLine) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
    char state;
    std::string parent;
  } cases[] = {
      {"4242 (WebKitWebProces) S 4000 4242 4000 0 -1", "WebKitWebProces", 'S', "4000"},
      // The name may hold blanks and brackets: it ends at the last ')'.
      {"17 (a (b) c) Z 1 17 17", "a (b) c", 'Z', "1"},
      {"17 () R 9", "", 'R', "9"},
      {"17 (cut", std::nullopt, '?', ""},
      {"17 (name) S", std::nullopt, '?', ""},
      {"", std::nullopt, '?', ""},
  };
  for (const Case& c : cases) {
    std::optional<ProcessStat> stat = parse_process_stat("17", c.line);
    ASSERT_EQ(stat.has_value(), c.name.has_value()) << c.line;
    if (!stat) continue;
    EXPECT_EQ(stat->name, *c.name) << c.line;
    EXPECT_EQ(stat->state, c.state) << c.line;
    EXPECT_EQ(stat->parent, c.parent) << c.line;
  }
  const std::string self = std::to_string(::getpid());
  const std::vector<ProcessStat> all = process_stats();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const ProcessStat& p) {
    return p.pid == self && p.parent == std::to_string(::getppid()) && p.state == 'R';
  }));
}

std::vector<ProcessStat> children() {
  const std::string self = std::to_string(::getpid());
  std::vector<ProcessStat> out;
  for (const ProcessStat& p : process_stats()) {
    if (p.parent == self) out.push_back(p);
  }
  return out;
}

// One child that ended already (a zombie), one that ends when asked, one
// that refuses to: none is left afterwards, not even as a zombie.
TEST(EndChildProcesses, LeavesNoChildRunningOrUnreaped) {
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  const pid_t polite = ::fork();
  ASSERT_GE(polite, 0);
  if (polite == 0) {
    ::pause();
    ::_exit(0);
  }
  const pid_t stubborn = ::fork();
  ASSERT_GE(stubborn, 0);
  if (stubborn == 0) {
    ::signal(SIGTERM, SIG_IGN);
    while (true) ::pause();
  }
  // The first has ended once it shows as a zombie.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto zombie = [&] {
    for (const ProcessStat& p : children()) {
      if (p.pid == std::to_string(ended)) return p.state == 'Z';
    }
    return false;
  };
  while (!zombie() && std::chrono::steady_clock::now() < until) ::usleep(5000);
  ASSERT_TRUE(zombie());
  ASSERT_EQ(children().size(), 3u);

  end_child_processes(std::chrono::milliseconds(300));
  EXPECT_TRUE(children().empty());
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // With none left it returns at once.
  end_child_processes(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace talvex::os
