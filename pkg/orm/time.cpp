/*
 * Formats a point in time through timeutil and reads RFC 3339 text into one. The parser checks the
 * fixed 19-character date and time first, then moves one cursor over an optional fraction and a
 * mandatory zone, and finally joins them as UTC seconds plus nanoseconds. Malformed input gets one
 * common error that quotes the text.
 */
#include "pkg/orm/time.h"

#include <ctime>

#include "pkg/timeutil/clock.h"

namespace morvane::orm {
namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string Time::Format() const { return timeutil::FormatDateTime(tp_); }

Result<Time> Time::ParseRFC3339(std::string_view s) {
  auto bad = [&] {
    return Errorf("parsing time \"{}\" as \"2006-01-02T15:04:05Z07:00\": cannot parse", s);
  };
  int year, mon, day, hour, min, sec;
  // The length test must come before s[4] is read; 20 is the 19 fixed characters plus at least a
  // one-letter zone.
  if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mon) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, min) || s[16] != ':' ||
      !Digits(s, 17, 2, sec)) {
    return bad();
  }
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 59) {
    return bad();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, not rounded. For ".25" nanos is 25 after
      // two digits, and seven more multiplications make it 250000000.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits, ++pos;
    }
    if (digits == 0) return bad();
    for (int d = digits; d < 9; ++d) nanos *= 10;
  }
  int offset_seconds = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset_seconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = mon - 1, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = min, tm.tm_sec = sec;
  // timegm reads the fields as UTC whatever the process's zone, so the offset is subtracted: 08:00
  // at +08:00 gives 28800 - 28800, midnight UTC.
  const int64_t utc = static_cast<int64_t>(timegm(&tm)) - offset_seconds;
  return Time(Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(utc) + std::chrono::nanoseconds(nanos))));
}

}  // namespace morvane::orm
