#include "os/process.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace talvex::os {
namespace {

// Whether a process runs decides whether the temporary files it left may go.
TEST(ProcessRunning, TellsARunningProcessFromOneThatEndedOrNeverWas) {
  EXPECT_TRUE(process_running(current_process_id()));
  // Ids that would name a process group or every process are nobody's.
  EXPECT_FALSE(process_running(0));
  EXPECT_FALSE(process_running(std::uint64_t{1} << 40));
  // Above Linux's largest pid, and odd, as no Windows process id is.
  EXPECT_FALSE(process_running(4'194'305));
#ifndef _WIN32
  EXPECT_TRUE(process_running(static_cast<std::uint64_t>(::getppid())));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_running(static_cast<std::uint64_t>(child)));
#endif
}

}  // namespace
}  // namespace talvex::os
