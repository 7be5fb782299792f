#include "crontab/schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "pkg/timeutil/clock.h"

namespace morvane::crontab {
namespace {

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

std::tm ParseTm(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  EXPECT_TRUE(end != nullptr && *end == '\0') << text;
  return tm;
}

SystemTime Local(const std::string& text) {
  std::tm tm = ParseTm(text);
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

SystemTime Utc(const std::string& text) {
  std::tm tm = ParseTm(text);
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::string UtcText(SystemTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string NextLocal(std::string_view schedule, SystemTime from) {
  auto parsed = ParseSchedule(schedule);
  if (!parsed) return "error: " + parsed.error().text();
  auto next = (*parsed)->Next(from);
  return next ? timeutil::FormatDateTime(*next) : "never";
}

struct NextCase {
  const char* schedule;
  const char* from;  // local time
  const char* want;  // local time of the next firing
};

TEST(Schedule, NextTimeInLocalTime) {
  ScopedTimeZone tz("CST-8");
  const NextCase cases[] = {
      // seconds field, steps and ranges
      {"* * * * * *", "2024-05-01 12:00:00", "2024-05-01 12:00:01"},
      {"*/15 * * * * *", "2024-05-01 10:00:14", "2024-05-01 10:00:15"},
      {"5/20 * * * * *", "2024-05-01 10:00:26", "2024-05-01 10:00:45"},
      {"0 0 1-5/2 * * *", "2024-05-01 01:00:00", "2024-05-01 03:00:00"},
      {"10,20 0 0 * * *", "2024-05-01 00:00:10", "2024-05-01 00:00:20"},
      {"59 59 23 31 12 *", "2024-12-31 23:59:59", "2025-12-31 23:59:59"},
      // month ends and leap days
      {"0 0 0 1 * *", "2024-01-31 10:00:00", "2024-02-01 00:00:00"},
      {"0 0 0 31 * *", "2024-04-01 00:00:00", "2024-05-31 00:00:00"},
      {"0 0 0 29 2 *", "2023-03-01 00:00:00", "2024-02-29 00:00:00"},
      {"0 0 0 29 2 *", "2024-03-01 00:00:00", "2028-02-29 00:00:00"},
      {"0 0 0 29 2 *", "2096-03-01 00:00:00", "2104-02-29 00:00:00"},  // 2100 is no leap year
      {"0 0 0 1 1 *", "2024-12-31 23:59:59", "2025-01-01 00:00:00"},
      // names, any case; weekday 7 is Sunday
      {"0 30 9 * jan,JUL *", "2024-02-01 00:00:00", "2024-07-01 09:30:00"},
      {"0 0 0 * Mar-may *", "2024-06-01 00:00:00", "2025-03-01 00:00:00"},
      {"0 0 12 * * mon-fri", "2024-06-01 00:00:00", "2024-06-03 12:00:00"},  // from a Saturday
      {"0 0 0 * * SUN", "2024-06-03 00:00:00", "2024-06-09 00:00:00"},
      {"0 0 0 * * 7", "2024-06-03 00:00:00", "2024-06-09 00:00:00"},
      {"0 0 0 * * 5-7", "2024-06-03 00:00:00", "2024-06-07 00:00:00"},
      {"0 0 0 * * 7/3", "2024-06-03 00:00:00", "2024-06-09 00:00:00"},
      // both day fields restricted: either matches; one of them "*" or "?": both must
      {"0 0 0 13 * fri", "2024-09-01 00:00:00", "2024-09-06 00:00:00"},
      {"0 0 0 13 * ?", "2024-09-01 00:00:00", "2024-09-13 00:00:00"},
      {"0 0 0 ? * fri", "2024-09-01 00:00:00", "2024-09-06 00:00:00"},
      {"0 0 0 */7 * *", "2024-09-09 00:00:00", "2024-09-15 00:00:00"},
      // descriptors
      {"@hourly", "2024-05-01 10:59:59", "2024-05-01 11:00:00"},
      {"@daily", "2024-05-01 10:00:00", "2024-05-02 00:00:00"},
      {"@midnight", "2024-05-01 10:00:00", "2024-05-02 00:00:00"},
      {"@weekly", "2024-05-01 10:00:00", "2024-05-05 00:00:00"},
      {"@monthly", "2024-12-15 10:00:00", "2025-01-01 00:00:00"},
      {"@yearly", "2024-06-15 10:00:00", "2025-01-01 00:00:00"},
      {"@annually", "2024-06-15 10:00:00", "2025-01-01 00:00:00"},
      // fixed intervals from the current whole second
      {"@every 1h30m", "2024-05-01 10:00:00", "2024-05-01 11:30:00"},
      {"@every 500ms", "2024-05-01 10:00:00", "2024-05-01 10:00:01"},
      {"  @every   90s ", "2024-05-01 10:00:00", "2024-05-01 10:01:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextLocal(c.schedule, Local(c.from)), c.want) << c.schedule << " from " << c.from;
  }
}

TEST(Schedule, NextIsStrictlyAfterAFractionalTime) {
  ScopedTimeZone tz("CST-8");
  const auto from = Local("2024-05-01 10:00:00") + std::chrono::milliseconds(700);
  EXPECT_EQ(NextLocal("* * * * * *", from), "2024-05-01 10:00:01");
  EXPECT_EQ(NextLocal("@every 2s", from), "2024-05-01 10:00:02");
}

TEST(Schedule, AnIntervalReachingPastTheClocksRangeNeverFires) {
  // 66666666 minutes is about 127 years: a few steps run past the last representable instant.
  auto schedule = ParseSchedule("@every 66666666m");
  ASSERT_TRUE(schedule);
  std::optional<SystemTime> t = SystemTime(std::chrono::seconds(1700000000));
  int runs = 0;
  while ((t = (*schedule)->Next(*t))) ++runs;
  EXPECT_EQ(runs, 1);
}

TEST(Schedule, BadTextsAreRefusedWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty schedule"},
      {"   ", "empty schedule"},
      {"* * * * *",
       "expected 6 fields (second minute hour day-of-month month day-of-week), "
       "found 5"},
      {"* * * * * * *", "found 7"},
      {"60 * * * * *", "second: 60 is out of range 0-59"},
      {"* 60 * * * *", "minute: 60 is out of range 0-59"},
      {"* * 24 * * *", "hour: 24 is out of range 0-23"},
      {"* * * 0 * *", "day of month: 0 is out of range 1-31"},
      {"* * * * 13 *", "month: 13 is out of range 1-12"},
      {"* * * * * 8", "day of week: 8 is out of range 0-7"},
      {"* * * * foo *", "month: \"foo\" is not a number"},
      {"* * * * * monday", "day of week: \"monday\" is not a number"},
      {"-1 * * * * *", "second: missing number"},
      {"5-3 * * * * *", "second: range \"5-3\" runs backwards"},
      {"*/0 * * * * *", "second: step must be a positive number in \"*/0\""},
      {"*/x * * * * *", "second: step must be a positive number"},
      {"1-2-3 * * * * *", "second: too many hyphens in \"1-2-3\""},
      {"1/2/3 * * * * *", "second: too many slashes in \"1/2/3\""},
      {"1,,2 * * * * *", "second: empty list element in \"1,,2\""},
      {"0 0 0 30 2 *", "no chosen month has the chosen day of month"},
      {"0 0 0 31 4,6,9,11 ?", "no chosen month has the chosen day of month"},
      {"@often", "unknown descriptor \"@often\""},
      {"@daily 5", "unknown descriptor"},
      {"@every", "@every needs one duration"},
      {"@every 5x", "time: unknown unit \"x\" in duration \"5x\""},
      {"@every 0s", "@every needs a positive interval"},
      {"@every -1m", "@every needs a positive interval"},
  };
  for (const auto& [text, reason] : cases) {
    auto parsed = ParseSchedule(text);
    ASSERT_FALSE(parsed) << text;
    const std::string prefix = "bad cron schedule \"" + std::string(text) + "\": ";
    EXPECT_EQ(parsed.error().text().substr(0, prefix.size()), prefix) << text;
    EXPECT_NE(parsed.error().text().find(reason), std::string::npos)
        << text << " -> " << parsed.error().text();
  }
}

// US rules without a zone database: clocks go from 02:00 EST to 03:00 EDT on 2024-03-10 (07:00
// UTC) and from 02:00 EDT back to 01:00 EST on 2024-11-03 (06:00 UTC).
constexpr char kUsEastern[] = "EST5EDT,M3.2.0,M11.1.0";

TEST(Schedule, DaylightSavingTransitions) {
  ScopedTimeZone tz(kUsEastern);
  struct Case {
    const char* schedule;
    const char* from_utc;
    const char* want_utc;
  };
  const Case cases[] = {
      // 02:30 does not exist on the day clocks go forward: it fires at the end of the gap.
      {"0 30 2 * * *", "2024-03-09 17:00:00", "2024-03-10 07:00:00"},
      {"0 30 2 * * *", "2024-03-10 07:00:00", "2024-03-11 06:30:00"},
      {"* * * * * *", "2024-03-10 06:59:59", "2024-03-10 07:00:00"},
      {"* * * * * *", "2024-03-10 07:00:00", "2024-03-10 07:00:01"},
      // midnight keeps its local hour on both sides of the change
      {"0 0 0 * * *", "2024-03-09 05:00:00", "2024-03-10 05:00:00"},
      {"0 0 0 * * *", "2024-03-10 05:00:00", "2024-03-11 04:00:00"},
      // 01:30 occurs twice on the day clocks go back: once in each pass
      {"0 30 1 * * *", "2024-11-03 04:00:00", "2024-11-03 05:30:00"},
      {"0 30 1 * * *", "2024-11-03 05:30:00", "2024-11-03 06:30:00"},
      {"0 30 1 * * *", "2024-11-03 06:30:00", "2024-11-04 06:30:00"},
      {"0 0 3 * * *", "2024-11-02 12:00:00", "2024-11-03 08:00:00"},
  };
  for (const auto& c : cases) {
    auto schedule = ParseSchedule(c.schedule);
    ASSERT_TRUE(schedule) << schedule.error().text();
    auto next = (*schedule)->Next(Utc(c.from_utc));
    ASSERT_TRUE(next) << c.schedule;
    EXPECT_EQ(UtcText(*next), c.want_utc) << c.schedule << " from " << c.from_utc;
  }
}

// Firing hour by hour through a whole local day gives one run per real hour: 23 on the short
// day, 25 on the long one, always moving forward.
TEST(Schedule, HourlyRunsFollowRealHoursAcrossTransitions) {
  ScopedTimeZone tz(kUsEastern);
  auto hourly = ParseSchedule("0 0 * * * *");
  ASSERT_TRUE(hourly);
  const std::pair<const char*, int> days[] = {
      {"2024-03-10 05:00:00", 23}, {"2024-11-03 04:00:00", 25}, {"2024-06-01 04:00:00", 24}};
  for (const auto& [midnight_utc, runs] : days) {
    const SystemTime start = Utc(midnight_utc);
    SystemTime t = start;
    int count = 0;
    while (true) {
      auto next = (*hourly)->Next(t);
      ASSERT_TRUE(next);
      EXPECT_EQ(*next - t, std::chrono::hours(1)) << UtcText(t);
      t = *next;
      if (timeutil::FormatDateTime(t).substr(11) == "00:00:00") break;
      ++count;
    }
    EXPECT_EQ(count + 1, runs) << midnight_utc;
  }
}

// A zone whose clocks jump at midnight: the day of the jump has no 00:00, so a daily midnight
// run happens at 01:00 instead of being lost.
TEST(Schedule, MidnightThatDoesNotExistFiresAtTheEndOfTheGap) {
  ScopedTimeZone tz("AAA3BBB,M3.2.0/0,M11.1.0/0");
  auto daily = ParseSchedule("@daily");
  ASSERT_TRUE(daily);
  auto next = (*daily)->Next(Utc("2024-03-09 15:00:00"));
  ASSERT_TRUE(next);
  EXPECT_EQ(UtcText(*next), "2024-03-10 03:00:00");
  EXPECT_EQ(timeutil::FormatDateTime(*next), "2024-03-10 01:00:00");
  next = (*daily)->Next(*next);
  ASSERT_TRUE(next);
  EXPECT_EQ(timeutil::FormatDateTime(*next), "2024-03-11 00:00:00");
}

}  // namespace
}  // namespace morvane::crontab
