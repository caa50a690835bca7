#include "os/loopback.hpp"

#include <gtest/gtest.h>

namespace talvex::os::loopback {
namespace {

// The model client bounds its connection's receive queue through here: a
// socket takes the bound, and a handle that is no socket is refused with the
// system's words rather than passed over.
TEST(LoopbackReceiveQueue, BoundsASocketAndRefusesAHandleThatIsNone) {
  Result<Listener> listener = listen(1);
  ASSERT_TRUE(listener) << listener.error();
  Status bounded = limit_receive_queue(listener->socket.handle(), 256 * 1024);
  EXPECT_TRUE(bounded) << bounded.error();
  Status refused = limit_receive_queue(-1, 256 * 1024);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("setsockopt: ")) << refused.error();
  EXPECT_GT(refused.error().size(), std::string_view("setsockopt: ").size());
}

}  // namespace
}  // namespace talvex::os::loopback
