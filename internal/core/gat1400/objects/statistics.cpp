// The statistics of stored objects: the bounds of today in local time, the counts of a time
// range, and the count of the objects a sender stored today as their owner, which the registry
// reads to set a device's daily count.
#include <chrono>
#include <ctime>
#include <tuple>
#include <utility>

#include "internal/core/gat1400/objects/objects.h"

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
  return {
      timeutil::Time(std::chrono::system_clock::from_time_t(start)),
      timeutil::Time(std::chrono::system_clock::from_time_t(next) - std::chrono::nanoseconds(1))};
}

Result<int64_t> Objects::CountToday(std::string_view owner) const {
  const auto [start, end] = DayBounds(Now());
  return store_->CountOwned(start, end, owner);
}

web::KitResult<Statistics> Objects::GetStatistics(int64_t start, int64_t end,
                                                  std::string_view device_id) const {
  timeutil::Time from;
  timeutil::Time to;
  if (start == 0 || end == 0) {
    std::tie(from, to) = DayBounds(Now());
  } else {
    from = timeutil::Time(std::chrono::system_clock::from_time_t(start));
    // Rows carry fractions of a second: the end second is included whole.
    to = timeutil::Time(std::chrono::system_clock::from_time_t(end) + std::chrono::seconds(1) -
                        std::chrono::nanoseconds(1));
  }
  auto stats = store().GetStatistics(from, to, device_id);
  if (!stats) {
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.storer.GetStatistics(start, end, in.DeviceID)", stats.error().text()));
  }
  return std::move(*stats);
}

}  // namespace morvane::gat1400
