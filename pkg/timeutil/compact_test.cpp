/*
 * Covers both readings of the compact form: a round trip through FormatCompact for local time,
 * fixed epoch seconds for UTC, and texts that both must refuse.
 */
#include "pkg/timeutil/compact.h"

#include <gtest/gtest.h>

namespace morvane::timeutil {
namespace {

TEST(ParseCompact, ReadsLocalAndUtcAndRefusesWhatIsNoTime) {
  const auto t = SystemTime(std::chrono::seconds(1797415200));  // 2026-12-16 10:00:00 UTC
  EXPECT_EQ(ParseCompactLocal(FormatCompact(t)), t);
  EXPECT_EQ(ParseCompactUTC("20261216100000"), t);
  EXPECT_EQ(ParseCompactUTC("20240229235959"),
            SystemTime(std::chrono::seconds(1709251199)));  // a leap day
  // Wrong lengths, separators, month 13, day 0, 29 February outside a leap year, hour 24, minute
  // 60, second 60 and a stray letter.
  for (const char* bad : {"", "2026121610000", "202612161000000", "2026-12-16 10:0",
                          "20261316100000", "20261200100000", "20230229100000", "20261216240000",
                          "20261216106000", "20261216100060", "2026121610000x"}) {
    EXPECT_FALSE(ParseCompactLocal(bad)) << bad;
    EXPECT_FALSE(ParseCompactUTC(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvane::timeutil
