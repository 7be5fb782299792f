/*
 * Checks the RFC 3339 text against FormatDateTime for its first 19 characters and against a
 * pattern for the rest, so that the test does not depend on the machine's time zone.
 */
#include "pkg/timeutil/clock.h"

#include <gtest/gtest.h>

#include <regex>

namespace morvane::timeutil {
namespace {

TEST(FormatRFC3339Nano, CutsTrailingZerosAndEndsWithTheZone) {
  const auto whole = SystemTime(std::chrono::seconds(1700000000));
  const std::string zone = R"((Z|[+-]\d\d:\d\d)$)";
  struct Case {
    SystemTime t;
    std::string fraction;
  };
  for (const auto& tc : {Case{whole, ""}, Case{whole + std::chrono::milliseconds(120), ".12"},
                         Case{whole + std::chrono::nanoseconds(5), ".000000005"}}) {
    const std::string text = FormatRFC3339Nano(tc.t);
    const std::string date = FormatDateTime(tc.t);
    EXPECT_EQ(text.substr(0, 19), date.substr(0, 10) + "T" + date.substr(11)) << text;
    // Anchored at both ends, so leftover zeros fail; the point is escaped to match only itself.
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex("^.{19}" + std::regex_replace(tc.fraction, std::regex("\\."), "\\.") + zone)))
        << text;
  }
}

}  // namespace
}  // namespace morvane::timeutil
