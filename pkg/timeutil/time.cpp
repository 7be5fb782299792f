/*
 * Turns fixed-position date-time texts into UTC time points. ParseDateTime checks the first
 * nineteen characters by position, reads an optional fraction and hands the rest to ParseZone,
 * whose offset is subtracted at the end. DateTimeForm decides how strict the separator, the
 * seconds and the zone are. Time::ParseRFC3339 wraps the strict form and turns nullopt into an
 * error that quotes the text.
 */
#include "pkg/timeutil/time.h"

#include <ctime>

#include "pkg/timeutil/clock.h"

namespace morvane::timeutil {
namespace {

// Reads exactly n digits, with no sign or space allowed. Callers ask for at most 4, so the int
// cannot overflow. After a false return, out may hold a partly read number.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool SeparatorOf(char c, DateTimeForm form) {
  return form == DateTimeForm::kRFC3339 ? (c == 'T' || c == 't') : (c == ' ' || c == 'T');
}

// Reads the zone at pos to the end of `s` into offset_seconds; false when the rest is not a
// zone of `form`.
bool ParseZone(std::string_view s, size_t pos, DateTimeForm form, int& offset_seconds) {
  offset_seconds = 0;
  if (pos == s.size()) return form == DateTimeForm::kStored;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int hours = 0, minutes = 0;
  if (!Digits(s, pos + 1, 2, hours)) return false;
  size_t at = pos + 3;
  if (form == DateTimeForm::kRFC3339) {
    if (at >= s.size() || s[at] != ':' || !Digits(s, at + 1, 2, minutes) || hours > 23 ||
        minutes > 59 || at + 3 != s.size()) {
      return false;
    }
  } else {
    if (at < s.size() && s[at] == ':') ++at;
    if (at < s.size() && (!Digits(s, at, 2, minutes) || at + 2 != s.size())) return false;
  }
  // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
  offset_seconds = (hours * 3600 + minutes * 60) * (s[pos] == '-' ? -1 : 1);
  return true;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseDateTime(std::string_view s,
                                                                   DateTimeForm form) {
  int year, mon, day, hour, min, sec;
  // The length test has to come first: the later conditions index s directly, up to position 16.
  if (s.size() < 19 || !Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, mon) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || !SeparatorOf(s[10], form) ||
      !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, min) || s[16] != ':' ||
      !Digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  const int max_sec = form == DateTimeForm::kRFC3339 ? 59 : 60;
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > max_sec) {
    return std::nullopt;
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    int digits = 0;
    for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++digits) {
      // Digits after the ninth are dropped, not rounded, but still counted, so the padding loop
      // below leaves nanos alone.
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".25" leaves nanos = 25 and digits = 2, and seven
    // rounds make it 250000000.
    for (int d = digits; d < 9; ++d) nanos *= 10;
  }
  int offset_seconds = 0;
  if (!ParseZone(s, pos, form, offset_seconds)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = mon - 1, tm.tm_mday = day;
  tm.tm_hour = hour, tm.tm_min = min, tm.tm_sec = sec;
  // timegm reads the fields as UTC whatever the host's zone; mktime would apply the local one.
  // Local time is ahead of UTC for a positive offset, hence the subtraction: 16:30 at +08:00
  // becomes 08:30 UTC.
  const int64_t utc = static_cast<int64_t>(timegm(&tm)) - offset_seconds;
  using Clock = std::chrono::system_clock;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(utc) + std::chrono::nanoseconds(nanos)));
}

std::string Time::Format() const { return FormatDateTime(tp_); }

Result<Time> Time::ParseRFC3339(std::string_view s) {
  auto parsed = ParseDateTime(s, DateTimeForm::kRFC3339);
  if (!parsed) {
    return Errorf("parsing time \"{}\" as \"2006-01-02T15:04:05Z07:00\": cannot parse", s);
  }
  return Time(*parsed);
}

}  // namespace morvane::timeutil
