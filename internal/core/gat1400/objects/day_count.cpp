// The bounds of today in local time and the count of a device's objects stored today, which
// the registry reads to set a device's daily count.
#include <ctime>

#include "internal/core/gat1400/core.h"

namespace morvane::gat1400 {

std::pair<timeutil::Time, timeutil::Time> DayBounds(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm day{};
  localtime_r(&t, &day);
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t start = std::mktime(&day);
  day.tm_mday += 1;
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  const std::time_t next = std::mktime(&day);
  // Times carry fractions of a second; an object created at 23:59:59.5 belongs to today.
  return {timeutil::Time(std::chrono::system_clock::from_time_t(start)),
          timeutil::Time(std::chrono::system_clock::from_time_t(next) - std::chrono::nanoseconds(1))};
}

Result<int64_t> Core::CountToday(std::string_view device_id) const {
  const auto [start, end] = DayBounds(Now());
  auto stats = storer_->GetStatistics(start, end, device_id);
  if (!stats) return Unexpected(stats.error());
  return stats->total;
}

}  // namespace morvane::gat1400
