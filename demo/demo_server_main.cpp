// The demonstration's model server as a program of its own (scripts/demo
// starts it): it prints its address on the first line, then answers until
// it is ended (SIGINT or SIGTERM). Each answer streamed whole is noted on
// standard error ("talvex-demo: answered draft"), for whoever watches.
//   talvex_demo_server [--pace-ms N]   N: the pause before each word, 35 by default
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "demo/demo_server.hpp"

int main(int argc, char** argv) {
  long pace_ms = 35;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pace-ms") == 0 && i + 1 < argc) {
      pace_ms = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--pace-ms N]\n", argv[0]);
      return 2;
    }
  }
  // The ending signals are taken here, not by the server's threads.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  try {
    talvex::demo::DemoServer server{std::chrono::milliseconds(pace_ms < 0 ? 0 : pace_ms), [](std::string_view task) {
                                      std::fprintf(stderr, "talvex-demo: answered %.*s\n", int(task.size()), task.data());
                                      std::fflush(stderr);
                                    }};
    std::printf("%s\n", server.endpoint().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
