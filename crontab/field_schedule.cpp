#include "crontab/field_schedule.h"

#include <bit>
#include <ctime>

namespace morvane::crontab {
namespace {

namespace chr = std::chrono;

constexpr int64_t kDay = 86400;
constexpr int kYearsAhead = 10;  // a leap day can be eight years away (2096 -> 2104)
constexpr int kMaxOffsetSegments = 512;

// Seconds east of UTC of local time at the Unix time `unix`.
int64_t UtcOffset(int64_t unix) {
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

int64_t FloorSeconds(SystemTime t) {
  return chr::floor<chr::seconds>(t.time_since_epoch()).count();
}

SystemTime FromSeconds(int64_t s) { return SystemTime(chr::seconds(s)); }

chr::sys_days DayOf(int year, int month, int day) {
  return chr::sys_days(chr::year(year) / chr::month(static_cast<unsigned>(month)) /
                       chr::day(static_cast<unsigned>(day)));
}

int DaysInMonth(int year, int month) {
  const chr::year_month_day_last last(
      chr::year(year), chr::month_day_last(chr::month(static_cast<unsigned>(month))));
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

// The lowest allowed value in [from, max], or -1.
int NextAllowed(uint64_t mask, int from, int max) {
  if (from > max) return -1;
  const uint64_t rest = mask & (~uint64_t{0} << from);
  if (rest == 0) return -1;
  const int value = std::countr_zero(rest);
  return value <= max ? value : -1;
}

bool Has(uint64_t mask, unsigned value) { return (mask >> value) & 1; }

bool DayMatches(const FieldSet& f, int year, int month, int day) {
  const bool by_date = Has(f.days, static_cast<unsigned>(day));
  const bool by_weekday = Has(f.weekdays, chr::weekday(DayOf(year, month, day)).c_encoding());
  if (f.days_any || f.weekdays_any) return by_date && by_weekday;
  return by_date || by_weekday;
}

// The first instant in (start, end] whose offset differs from `offset` (the offset at start).
// Offsets are sampled a day apart: time zones never change offset twice within a day.
std::optional<int64_t> FirstOffsetChange(int64_t start, int64_t end, int64_t offset) {
  int64_t same = start;
  while (same < end) {
    const int64_t probe = std::min(same + kDay, end);
    if (UtcOffset(probe) != offset) {
      int64_t changed = probe;
      while (changed - same > 1) {
        const int64_t mid = same + (changed - same) / 2;
        (UtcOffset(mid) == offset ? same : changed) = mid;
      }
      return changed;
    }
    same = probe;
  }
  return std::nullopt;
}

}  // namespace

bool CanEverMatch(const FieldSet& f) {
  if (!f.days_any && !f.weekdays_any) return true;  // either matches: some weekday always will
  if (f.weekdays == 0) return false;
  for (int month = 1; month <= 12; ++month) {
    if (!Has(f.months, static_cast<unsigned>(month))) continue;
    const int longest = DaysInMonth(2000, month);  // a leap year: February has 29 days
    if (NextAllowed(f.days, 1, longest) > 0) return true;
  }
  return false;
}

std::optional<int64_t> NextLocalMatch(const FieldSet& f, int64_t local) {
  const int64_t days = local >= 0 ? local / kDay : -((-local + kDay - 1) / kDay);
  const int64_t second_of_day = local - days * kDay;
  const chr::year_month_day date{chr::sys_days(chr::days(days))};
  int year = static_cast<int>(date.year());
  int month = static_cast<int>(static_cast<unsigned>(date.month()));
  int day = static_cast<int>(static_cast<unsigned>(date.day()));
  int hour = static_cast<int>(second_of_day / 3600);
  int minute = static_cast<int>(second_of_day / 60 % 60);
  int second = static_cast<int>(second_of_day % 60);
  const int last_year = year + kYearsAhead;

  // Each step either accepts the field or moves to the start of the next candidate of a
  // larger unit; values past their maximum roll over through the next step's search.
  while (year <= last_year) {
    const int m = NextAllowed(f.months, month, 12);
    if (m < 0) {
      ++year, month = 1, day = 1, hour = minute = second = 0;
      continue;
    }
    if (m != month) month = m, day = 1, hour = minute = second = 0;

    const int month_days = DaysInMonth(year, month);
    int d = day;
    while (d <= month_days && !DayMatches(f, year, month, d)) ++d;
    if (d > month_days) {
      ++month, day = 1, hour = minute = second = 0;
      continue;
    }
    if (d != day) day = d, hour = minute = second = 0;

    const int h = NextAllowed(f.hours, hour, 23);
    if (h < 0) {
      ++day, hour = minute = second = 0;
      continue;
    }
    if (h != hour) hour = h, minute = second = 0;

    const int mi = NextAllowed(f.minutes, minute, 59);
    if (mi < 0) {
      ++hour, minute = second = 0;
      continue;
    }
    if (mi != minute) minute = mi, second = 0;

    const int s = NextAllowed(f.seconds, second, 59);
    if (s < 0) {
      ++minute, second = 0;
      continue;
    }
    return DayOf(year, month, day).time_since_epoch().count() * kDay + hour * 3600 + minute * 60 +
           s;
  }
  return std::nullopt;
}

// Walks the stretches of constant UTC offset from t on: within one stretch local time is the
// instant plus the offset, so the first local match maps straight back to an instant. A match
// beyond the stretch's end is searched again from the end with the new offset; when the clocks
// went forward and the match lies in the skipped hour, the end of the gap is the firing time.
std::optional<SystemTime> FieldSchedule::Next(SystemTime t) const {
  int64_t after = FloorSeconds(t);
  for (int segment = 0; segment < kMaxOffsetSegments; ++segment) {
    const int64_t start = after + 1;
    const int64_t offset = UtcOffset(start);
    const auto local = NextLocalMatch(fields_, start + offset);
    if (!local) return std::nullopt;
    const int64_t instant = *local - offset;
    const auto change = FirstOffsetChange(start, instant, offset);
    if (!change) return FromSeconds(instant);
    const int64_t new_offset = UtcOffset(*change);
    if (new_offset > offset && *local < *change + new_offset) return FromSeconds(*change);
    after = *change - 1;
  }
  return std::nullopt;
}

std::optional<SystemTime> IntervalSchedule::Next(SystemTime t) const {
  const SystemTime from = FromSeconds(FloorSeconds(t));
  // A run beyond the clock's last instant never comes; adding would overflow.
  if (from > SystemTime::max() - interval_) return std::nullopt;
  return from + interval_;
}

}  // namespace morvane::crontab
