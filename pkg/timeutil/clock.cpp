/*
 * Turns a time point into text by splitting it into local calendar fields and laying these out
 * with fmt. The fields hold whole seconds only, so the formats that show a fraction compute it
 * separately from the time since the epoch.
 */
#include "pkg/timeutil/clock.h"

#include <fmt/format.h>

#include <ctime>

namespace morvane::timeutil {
namespace {

std::tm LocalTm(SystemTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

std::string FormatDateTime(SystemTime t) {
  const std::tm tm = LocalTm(t);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions here and in the other
  // formats.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatDateTimeMillis(SystemTime t) {
  const std::tm tm = LocalTm(t);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms < 0 ? ms + 1000 : ms);
}

std::string FormatCompact(SystemTime t) {
  const std::tm tm = LocalTm(t);
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatRFC3339Nano(SystemTime t) {
  const std::tm tm = LocalTm(t);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() %
      1000000000;
  if (nanos < 0) nanos += 1000000000;
  // A whole second gets no fraction at all. Otherwise 120 ms gives ".120000000", cut to ".12"; a
  // non-zero digit is sure to stop the cutting before the point.
  if (nanos != 0) {
    std::string fraction = fmt::format(".{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (tm.tm_gmtoff == 0) return out + "Z";
  // The sign is taken off first, so that quotient and remainder are both positive: -12600 seconds
  // become 210 minutes and then "-03:30".
  const long offset_min = (tm.tm_gmtoff < 0 ? -tm.tm_gmtoff : tm.tm_gmtoff) / 60;
  return out + fmt::format("{}{:02}:{:02}", tm.tm_gmtoff < 0 ? '-' : '+', offset_min / 60,
                           offset_min % 60);
}

}  // namespace morvane::timeutil
