// Ends the desktop shell's program once every case has run.
#include "gtk/gtk_shell_fixture.hpp"

namespace talvex::gtk_test {
namespace {

// Ends the loop once every case has run.
class ProgramEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (program == nullptr) return;
    program->shell->exit(0);
    program->loop.join();
  }
};
const auto* const PROGRAM_END = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

}  // namespace
}  // namespace talvex::gtk_test
