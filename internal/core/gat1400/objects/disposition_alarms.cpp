// Disposition alarms (taken in whole, without images, and deleted by ID) and the statistics
// of stored objects.
#include <chrono>
#include <utility>

#include "internal/core/gat1400/core.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {

ResponseStatusListOutput Core::DispositionNotifications(
    const DispositionNotificationListInput& list) const {
  const auto& alarms = list.DispositionNotificationListObject.DispositionNotificationObject;
  ResponseStatusObjects entries;
  entries.reserve(alarms.size());
  for (const DispositionNotificationObject& alarm : alarms) {
    DispositionNotification row;
    row.ID = alarm.NotificationID;
    row.CreatedAt = row.UpdatedAt = timeutil::Time(Now());
    row.Ext = alarm;
    // The entry names the disposition; two alarms of one disposition answer the same Id.
    ResponseStatusObject entry = NewStatusEntry(alarm.DispositionID, Now());
    if (auto st = storer().SaveDispositionNotification(row); !st) {
      logger::Default().Error("DispositionNotifications", {{"err", st.error()}});
      entry.StatusCode = 1;
      entry.StatusString = web::ErrStore.Message();
    }
    entries.push_back(std::move(entry));
  }
  return StatusList(std::move(entries));
}

web::KitStatus Core::DelDispositionNotification(std::string_view id) const {
  if (auto st = storer().DelDispositionNotification(id); !st) {
    return web::KitFailure(web::ErrStore.Withf("err[{}] := c.store.DelDispositionNotification(id)",
                                               st.error().text()));
  }
  return {};
}

ResponseStatusListOutput Core::DelDispositionNotificationList(
    const std::vector<std::string>& ids) const {
  ResponseStatusObjects entries;
  entries.reserve(ids.size());
  for (const std::string& id : ids) {
    ResponseStatusObject entry = NewStatusEntry(id, Now());
    if (auto st = DelDispositionNotification(id); !st) {
      logger::Default().Error("DispositionNotifications", {{"err", st.error().text()}});
      entry.StatusCode = 1;
    }
    entries.push_back(std::move(entry));
  }
  return StatusList(std::move(entries));
}

web::KitResult<Statistics> Core::GetStatistics(int64_t start, int64_t end,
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
  auto stats = storer().GetStatistics(from, to, device_id);
  if (!stats) {
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.storer.GetStatistics(start, end, in.DeviceID)", stats.error().text()));
  }
  return std::move(*stats);
}

}  // namespace morvane::gat1400
