/*
 * Checks ParseDuration and FormatDuration against fixed texts and then against each other, so a
 * change to the spelling shows up as a wrong literal, and a mismatch between the two as a broken
 * round trip. Comparisons are made in nanoseconds, into which the coarser chrono units convert
 * without loss.
 */
#include "pkg/timeutil/duration.h"

#include <gtest/gtest.h>

namespace morvane::timeutil {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ParseDuration, AcceptsUnitSequences) {
  const struct {
    const char* text;
    nanoseconds want;
  } cases[] = {
      {"0", nanoseconds(0)},
      {"30s", seconds(30)},
      {"1h30m", hours(1) + minutes(30)},
      {"720h", hours(720)},
      {"1.5h", minutes(90)},
      {"-2.5ms", -microseconds(2500)},
      {"+5m", minutes(5)},
      {"300ms", milliseconds(300)},
      {"2us", microseconds(2)},
      {"2\xC2\xB5s", microseconds(2)},
      {"1h2m3s4ms5us6ns",
       hours(1) + minutes(2) + seconds(3) + milliseconds(4) + microseconds(5) + nanoseconds(6)},
      {".5s", milliseconds(500)},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.text);
    // Stops the test before *got is read, because a failed Result holds an error and no value.
    ASSERT_TRUE(got) << c.text << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseDuration, RefusesBadTexts) {
  // The last text exceeds the int64_t maximum of 9223372036854775807 even before hours are scaled
  // to nanoseconds.
  for (const char* text : {"", "s", "5", "1x", "h1", "--1s", "1.s.", "9999999999999999999h"}) {
    EXPECT_FALSE(ParseDuration(text)) << text;
  }
  EXPECT_EQ(ParseDuration("abc").error().text(), "time: invalid duration \"abc\"");
}

TEST(FormatDuration, WritesShortestForm) {
  EXPECT_EQ(FormatDuration(hours(1) + minutes(30)), "1h30m0s");
  EXPECT_EQ(FormatDuration(nanoseconds(0)), "0s");
  EXPECT_EQ(FormatDuration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatDuration(milliseconds(300)), "300ms");
  EXPECT_EQ(FormatDuration(microseconds(2)), "2\xC2\xB5s");
  EXPECT_EQ(FormatDuration(nanoseconds(7)), "7ns");
  // One leading sign covers the whole sequence: -61 s is minus (1m + 1s).
  EXPECT_EQ(FormatDuration(-seconds(61)), "-1m1s");
  EXPECT_EQ(FormatDuration(hours(720)), "720h0m0s");
}

TEST(Duration, FormatThenParseRoundTrips) {
  // 123456789 ns fails if formatting drops fraction digits, and 49h1s if hours were to wrap after
  // a day.
  for (auto d : {nanoseconds(1), nanoseconds(123456789), nanoseconds(hours(49) + seconds(1)),
                 -nanoseconds(milliseconds(7))}) {
    EXPECT_EQ(*ParseDuration(FormatDuration(d)), d);
  }
}

}  // namespace
}  // namespace morvane::timeutil
