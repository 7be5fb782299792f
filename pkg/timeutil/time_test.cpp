/*
 * Checks the strict RFC 3339 reader and the local-time writer of Time separately; the two use
 * different text forms, so there is no round trip between them.
 */
#include "pkg/timeutil/time.h"

#include <gtest/gtest.h>

namespace morvane::timeutil {
namespace {

TEST(Time, ParsesRfc3339WithZoneAndFraction) {
  const auto utc = Time::ParseRFC3339("2026-12-16T08:30:00Z");
  ASSERT_TRUE(utc);
  const auto east = Time::ParseRFC3339("2026-12-16T16:30:00.250+08:00");
  ASSERT_TRUE(east);
  // 16:30 at +08:00 is 08:30 UTC, so the fraction is all that separates the two.
  EXPECT_EQ(east->time_point() - utc->time_point(), std::chrono::milliseconds(250));
  EXPECT_EQ(std::chrono::system_clock::to_time_t(utc->time_point()), 1797409800);
  for (const char* bad :
       {"", "2026-12-16", "2026-12-16 08:30:00", "2026-13-01T00:00:00Z", "2026-12-16T08:30:00",
        "2026-12-16T08:30:00+0800", "2026-12-16T08:30:00Zjunk", "2026-12-16T08:30:00.Z"}) {
    EXPECT_FALSE(Time::ParseRFC3339(bad)) << bad;
  }
}

TEST(Time, ZeroAndFormat) {
  EXPECT_TRUE(Time().IsZero());
  EXPECT_FALSE(Time::Now().IsZero());
  std::tm tm{};
  // Format writes local time, so the expected fields go through mktime; tm_isdst = -1 lets it work
  // out daylight saving itself.
  tm.tm_year = 126, tm.tm_mon = 0, tm.tm_mday = 2, tm.tm_hour = 3, tm.tm_min = 4, tm.tm_sec = 5,
  tm.tm_isdst = -1;
  EXPECT_EQ(Time(std::chrono::system_clock::from_time_t(std::mktime(&tm))).Format(),
            "2026-01-02 03:04:05");
}

}  // namespace
}  // namespace morvane::timeutil
