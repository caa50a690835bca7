#include "platform/app_dirs.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace talvex::platform {
namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
}  // namespace talvex::platform
