// The Windows clock's local time and the roaming application-data folder.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

#include "os/app_dirs.hpp"
#include "os/clock.hpp"
#include "support/scoped_env.hpp"

namespace talvex::os {
namespace {

using namespace std::chrono;

// The C library reads the zone from TZ when it is set; it is read again
// after every change.
class ZoneFromTz {
 public:
  explicit ZoneFromTz(const char* zone) : tz_(std::in_place, "TZ", zone) { ::_tzset(); }
  // The old TZ back first, then read again, so later tests see their zone.
  ~ZoneFromTz() {
    tz_.reset();
    ::_tzset();
  }

 private:
  std::optional<testing::ScopedEnv> tz_;
};

sys_seconds utc(int y, unsigned m, unsigned d, int h) {
  return sys_days(year(y) / month(m) / day(d)) + hours(h);
}

TEST(WindowsClock, LocalTimeCarriesTheZonesOffset) {
  struct Case {
    const char* zone;
    std::int32_t offset;
  };
  // Zones without daylight saving time: Wine's C library leaves it out.
  const Case cases[] = {{"PST8", -8 * 3600}, {"JST-9", 9 * 3600}, {"UTC0", 0}};
  const sys_seconds at = utc(2026, 1, 15, 12);
  for (const Case& c : cases) {
    ZoneFromTz zone(c.zone);
    const LocalTime local = default_clock().local_time(at);
    EXPECT_EQ(local.utc_offset_seconds, c.offset) << c.zone;
    EXPECT_EQ(local.wall.time_since_epoch(), at.time_since_epoch() + seconds(c.offset)) << c.zone;
  }
}

TEST(WindowsClock, BeforeTheLibrarysRangeTheTimeReadsAsUtc) {
  ZoneFromTz zone("PST8");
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
}  // namespace talvex::os
