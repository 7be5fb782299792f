// Notifications received from lower platforms (intake and clean-up) and the queries and
// clean-up of the records of posted notifications.
#include <utility>

#include "internal/core/gat1400/core.h"
#include "pkg/json/json.h"
#include "pkg/logger/logger.h"
#include "pkg/timeutil/clock.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

ResponseStatusListOutput Core::SubscribeNotification(SubscribeNotificationObjects& list) {
  const auto& log = logger::Default();
  ResponseStatusListOutput out;
  auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  for (auto& notification : list) {
    const std::string text = json::Encode(notification);
    auto name = Filename(notification.NotificationID, "json", "notification");
    auto path = name ? filer_->Write(text, *name) : Result<std::string>(Unexpected(name.error()));
    if (!path) {
      log.Error("CollectFaces", {{"err", path.error()}});
      continue;
    }
    options_.hooks.store_received_objects(*this, notification);
    gat1400::SubscribeNotification row;
    static_cast<orm::ModelWithStrID&>(row) = orm::NewModelWithStrID(notification.NotificationID);
    row.SubscribeID = notification.SubscribeID;
    row.Path = *path;
    ResponseStatusObject status;
    status.Id = notification.NotificationID;
    if (auto saved = storer_->SaveSubscribeNotification(row); !saved) {
      log.Error(" SubscribeNotification", {{"err", saved.error()}});
      status.StatusCode = 1;
      status.StatusString = web::ErrStore.Message();
    }
    status.LocalTime = timeutil::FormatCompact(Now());
    statuses.push_back(std::move(status));
  }
  return out;
}

void Core::StoreReceivedObjects(SubscribeNotificationObject& n) const {
  // The notification is answered as filed, whatever became of its objects.
  objects_.StoreReceived(n);
}

Status Core::DelNotificationByDuration(Storer::Duration age) {
  // A zero or negative age would reach up to now, or into the future: everything would go.
  if (age <= Storer::Duration::zero()) return {};
  auto rows = storer_->GetNotificationByCreatedAt(age);
  if (!rows) {
    logger::Default().Error("GetSubscribeNotificationByID failed", {{"err", rows.error()}});
    return Unexpected(rows.error());
  }
  for (const auto& row : *rows) {
    if (auto removed = filer_->Delete(row.Path); !removed) {
      logger::Default().Error("delete  notify local ", {{"err", removed.error()}});
      continue;
    }
    if (auto deleted = storer_->DelSubscribeNotificationByID(row.ID); !deleted) {
      logger::Default().Error("DelNotify", {{"err", deleted.error()}});
    }
  }
  return {};
}

Status Core::CleanNotificationRecords(Storer::Duration age) {
  if (age <= Storer::Duration::zero()) return {};
  return storer_->DelNotificationRecords(age);
}

web::KitResult<std::pair<std::vector<NotificationRecord>, int64_t>> Core::FindNotificationRecords(
    const FindNotificationRecordInput& in, const page::Filter& page) {
  std::vector<NotificationRecord> rows;
  auto total = storer_->FindNotificationRecords(rows, in, page);
  if (!total) {
    return web::KitFailure(web::ErrStore.Withf(
        "total, err[{}] := c.storer.FindNotificationRecords(&out, in)", total.error().text()));
  }
  return std::make_pair(std::move(rows), *total);
}

web::KitResult<std::pair<std::vector<NotificationRecord>, int64_t>>
Core::FindNotificationRecordsByErr(const FindNotificationRecordInput& in,
                                   const page::Filter& page) {
  std::vector<NotificationRecord> rows;
  auto total = storer_->FindNotificationRecordsByErr(rows, in, page);
  if (!total) {
    return web::KitFailure(web::ErrStore.Withf(
        "total, err[{}] := c.storer.FindNotificationRecords(&out, in)", total.error().text()));
  }
  return std::make_pair(std::move(rows), *total);
}

ResponseStatusListOutput Core::ReceiveNotifications(SubscribeNotificationObjects& list,
                                                    const std::string& from) {
  ResponseStatusListOutput out = SubscribeNotification(list);
  for (auto& notification : list) {
    auto item = std::make_shared<TranspondObject>();
    item->NotifyObject = std::make_shared<SubscribeNotificationObject>(notification);
    item->FormID = from;
    if (!Transponder.Push(std::move(item))) {
      logger::Default().Warn("notification dropped: queue closed", {{"FormID", from}});
    }
  }
  return out;
}

}  // namespace morvane::gat1400
