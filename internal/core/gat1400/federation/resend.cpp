// The resend after a registration: failed records of one upper platform posted again, page by
// page, to the receive address of their subscription while it is active.
#include <utility>

#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/objects/image_ops.h"

namespace morvane::gat1400 {
namespace {

constexpr int64_t kResendPage = 50;

}  // namespace

void Federation::NotificationReSend(const std::string& up_id) {
  FindNotificationRecordInput in;
  in.UpID = up_id;
  page::Filter page;
  page.PageRecordNum = kResendPage;
  while (!stop_.stopped()) {
    auto found = FindNotificationRecordsByErr(in, page);
    if (!found) {
      log_.Error("FindNotificationRecords", {{"err", found.error().text()}});
      return;
    }
    auto& [records, total] = *found;
    for (auto& record : records) {
      if (stop_.stopped()) return;
      // The cursor is the pair (trigger time, id): many records share one second.
      in.Trigger_time = record.TriggerTime;
      in.AfterID = record.ID;
      const auto subscription = subscribes_.Load(record.SubscribeID);
      if (!subscription) continue;
      SubscribeNotificationObject notification = std::move(record.Ext);
      // The record holds file paths; the subscriber gets the images and fetchable URLs.
      VisitObjectList(notification, [this](auto& objects) {
        for (auto& object : objects) {
          if (!object) continue;
          UploadImageList(object->SubImageList, settings_.prefix_dir);
          ConcatenateURIList(object->SubImageList, settings_.socket.host, settings_.socket.port);
        }
      });
      SubscribeNotificationList body;
      body.SubscribeNotificationListObject.PageRecordNum = 1;
      body.SubscribeNotificationListObject.TotalNum = 1;
      body.SubscribeNotificationListObject.SubscribeNotificationObject.push_back(
          std::move(notification));
      const auto [tries, result] = NotifireTo(subscription->Ext.ReceiveAddr, body);
      if (auto updated = store_->UpdateNotificationRecord(record.ID, tries, result); !updated) {
        log_.Error("UpdateNotificationRecord", {{"err", updated.error()}});
      }
    }
    // A full page may have more behind it; an empty one cannot move the cursor.
    if (total < kResendPage || records.empty()) return;
  }
}

}  // namespace morvane::gat1400
