#include "os/app_dirs.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace talvex::os {
namespace {

using testing::ScopedEnv;

TEST(AppDirs, ResolvesTheConfigurationFolder) {
  EXPECT_EQ(*AppDirs::rooted_at("/r").config_dir(), "/r/com.talvex.app");
  EXPECT_EQ(AppDirs::unknown().config_dir().error(), "unknown path");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x");
    EXPECT_EQ(*AppDirs::from_environment().config_dir(), "/x/com.talvex.app");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(*AppDirs::from_environment().config_dir(), "/home/u/.config/com.talvex.app");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");  // must be absolute to count
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(AppDirs::from_environment().config_dir().error(), "unknown path");
  }
}

}  // namespace
}  // namespace talvex::os
