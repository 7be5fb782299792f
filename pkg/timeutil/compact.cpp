/*
 * Reads 14-digit times in two steps: Fields checks the text and splits it into calendar fields,
 * then the caller converts these as local time or as UTC. The checks come first because mktime and
 * timegm would carry an impossible date over into the next month instead of refusing it.
 */
#include "pkg/timeutil/compact.h"

#include <ctime>

namespace morvane::timeutil {
namespace {

// The caller must have checked that the range lies within the text and holds only digits.
int Digits(std::string_view text, size_t pos, size_t n) {
  int value = 0;
  for (size_t i = pos; i < pos + n; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<std::tm> Fields(std::string_view text) {
  if (text.size() != 14) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::tm tm{};
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 4, 2);
  const int day = Digits(text, 6, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0)) return std::nullopt;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = Digits(text, 8, 2);
  tm.tm_min = Digits(text, 10, 2);
  tm.tm_sec = Digits(text, 12, 2);
  if (tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) return std::nullopt;
  return tm;
}

}  // namespace

std::optional<SystemTime> ParseCompactLocal(std::string_view text) {
  auto tm = Fields(text);
  if (!tm) return std::nullopt;
  // Lets mktime work out whether daylight saving time applies; the zero from Fields would claim
  // that it does not.
  tm->tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&*tm));
}

std::optional<SystemTime> ParseCompactUTC(std::string_view text) {
  auto tm = Fields(text);
  if (!tm) return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&*tm));
}

}  // namespace morvane::timeutil
