// Disposition alarms: taken in whole, without images, each replacing only an alarm of its own
// sender, and deleted by ID.
#include <chrono>
#include <utility>

#include "internal/core/gat1400/objects/object_results.h"
#include "internal/core/gat1400/objects/objects.h"

namespace morvane::gat1400 {

// Each alarm is saved on its own, so a failure marks only its entry and the rest are still tried.
// The answer holds one entry per alarm in the order received, and an empty list gives no entries.
ResponseStatusListOutput Objects::DispositionNotifications(
    const DispositionNotificationListInput& list, std::string_view owner) const {
  const auto& alarms = list.DispositionNotificationListObject.DispositionNotificationObject;
  ResponseStatusObjects entries;
  entries.reserve(alarms.size());
  for (const DispositionNotificationObject& alarm : alarms) {
    DispositionNotification row;
    row.ID = alarm.NotificationID;
    row.CreatedAt = row.UpdatedAt = timeutil::Time(Now());
    row.Ext = alarm;
    // The owner comes from the caller, not from the alarm's own content, so an alarm cannot name
    // another sender as its owner.
    row.OwnerID = owner;
    // The entry names the disposition; two alarms of one disposition answer the same Id.
    ResponseStatusObject entry = NewStatusEntry(alarm.DispositionID, Now());
    // The save has two ways to refuse: an error from the store, or success with kOtherOwner when
    // the ID belongs to another sender. The store's error text goes to the log, while the entry
    // carries only the general message.
    if (auto saved = store().SaveDispositionNotification(row); !saved) {
      log_.Error("DispositionNotifications", {{"err", saved.error()}});
      entry.StatusCode = 1;
      entry.StatusString = web::ErrStore.Message();
    } else if (*saved == Saved::kOtherOwner) {
      log_.Warn("DispositionNotifications", {{"id", row.ID}, {"err", kObjectIDTaken}});
      entry.StatusCode = 1;
      entry.StatusString = kObjectIDTaken;
    }
    entries.push_back(std::move(entry));
  }
  return StatusList(std::move(entries));
}

web::KitStatus Objects::DelDispositionNotification(std::string_view id) const {
  if (auto st = store().DelDispositionNotification(id); !st) {
    return web::KitFailure(web::ErrStore.Withf("err[{}] := c.store.DelDispositionNotification(id)",
                                               st.error().text()));
  }
  return {};
}

// Goes through the single deletion for each ID, so the logged text is its wrapped message. A
// failure sets the code of that entry alone and the loop goes on.
ResponseStatusListOutput Objects::DelDispositionNotificationList(
    const std::vector<std::string>& ids) const {
  ResponseStatusObjects entries;
  entries.reserve(ids.size());
  for (const std::string& id : ids) {
    ResponseStatusObject entry = NewStatusEntry(id, Now());
    if (auto st = DelDispositionNotification(id); !st) {
      log_.Error("DispositionNotifications", {{"err", st.error().text()}});
      entry.StatusCode = 1;
    }
    entries.push_back(std::move(entry));
  }
  return StatusList(std::move(entries));
}

}  // namespace morvane::gat1400
