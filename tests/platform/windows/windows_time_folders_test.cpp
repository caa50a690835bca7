// The Windows clock's local time and the roaming application-data folder.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/app_dirs.hpp"
#include "platform/clock.hpp"
#include "support/scoped_env.hpp"

namespace talvex::platform {
namespace {

using namespace std::chrono;

// The C library reads the zone from TZ when it is set; it is read again
// after every change.
class ZoneFromTz {
 public:
  explicit ZoneFromTz(const char* zone) : tz_("TZ", zone) { ::_tzset(); }
  ~ZoneFromTz() { ::_tzset(); }

 private:
  testing::ScopedEnv tz_;
};

sys_seconds utc(int y, unsigned m, unsigned d, int h) {
  return sys_days(year(y) / month(m) / day(d)) + hours(h);
}

TEST(WindowsClock, LocalTimeCarriesTheOffsetInForce) {
  ZoneFromTz zone("PST8PDT");
  Clock& clock = default_clock();
  struct Case {
    sys_seconds at;
    std::int32_t offset;
  };
  const Case cases[] = {
      {utc(2026, 1, 15, 12), -8 * 3600},  // standard time
      {utc(2026, 7, 15, 12), -7 * 3600},  // daylight saving time
  };
  for (const Case& c : cases) {
    const LocalTime local = clock.local_time(c.at);
    EXPECT_EQ(local.utc_offset_seconds, c.offset);
    EXPECT_EQ(local.wall.time_since_epoch(), c.at.time_since_epoch() + seconds(c.offset));
  }
}

TEST(WindowsClock, BeforeTheLibrarysRangeTheTimeReadsAsUtc) {
  ZoneFromTz zone("PST8PDT");
  const sys_seconds before = utc(1969, 12, 31, 12);
  const LocalTime local = default_clock().local_time(before);
  EXPECT_EQ(local.utc_offset_seconds, 0);
  EXPECT_EQ(local.wall.time_since_epoch(), before.time_since_epoch());
}

TEST(WindowsAppDirs, TheRoamingFolderJoinedWithTheIdentifier) {
  Result<std::filesystem::path> dir = AppDirs::from_environment().config_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(dir->is_absolute()) << dir->string();
  EXPECT_EQ(dir->filename(), APP_IDENTIFIER);
  // The roaming folder is there in every profile; the application's own
  // folder is made by whoever first writes to it.
  EXPECT_TRUE(std::filesystem::is_directory(dir->parent_path())) << dir->string();
  EXPECT_EQ(*AppDirs::rooted_at("C:\\r").config_dir(), std::filesystem::path("C:\\r\\com.talvex.app"));
  EXPECT_EQ(AppDirs::unknown().config_dir().error(), "unknown path");
}

}  // namespace
}  // namespace talvex::platform
