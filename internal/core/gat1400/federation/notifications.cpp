// Notifications received from lower platforms (intake and clean-up) and the queries and
// clean-up of the records of posted notifications.
#include <utility>

#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/json/json.h"
#include "pkg/orm/errors.h"
#include "pkg/timeutil/clock.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {
namespace {

// The longest file name the file systems take.
constexpr size_t kMaxFileName = 255;
// What the name of a notification's file adds to its ID, a name of its own beside a taken one
// included ("_notification" and "-" with eight hex digits before ".json").
constexpr size_t kFileNameBeyondID = std::string_view("_notification-01234567.json").size();

// Why a notification with this ID cannot be filed, or an empty text when it can: the ID names
// its file and its row.
std::string_view UnfiledBecause(std::string_view id) {
  if (id.empty()) return Federation::kNotificationIDEmpty;
  if (!IsSafeNamePart(id) || id.size() + kFileNameBeyondID > kMaxFileName) {
    return Federation::kNotificationIDUnfiled;
  }
  return {};
}

}  // namespace

ResponseStatusListOutput Federation::SubscribeNotification(SubscribeNotificationObjects& list,
                                                           const std::string& owner) {
  ResponseStatusListOutput out;
  auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  size_t kept = 0;  // the notifications that go on to forwarding, moved to the front
  for (size_t i = 0; i < list.size(); ++i) {
    SubscribeNotificationObject& notification = list[i];
    const std::string id = notification.NotificationID;
    auto answer = [&](int64_t code, std::string_view text) {
      ResponseStatusObject status;
      status.Id = id;
      status.StatusCode = code;
      status.StatusString = std::string(text);
      status.LocalTime = timeutil::FormatCompact(Now());
      statuses.push_back(std::move(status));
    };
    // An ID that cannot name a file is refused before anything else: nothing of it is filed,
    // stored or forwarded.
    if (std::string_view why = UnfiledBecause(id); !why.empty()) {
      log_.Warn(" SubscribeNotification", {{"id", id}, {"err", why}});
      answer(1, why);
      continue;
    }
    // Whose the ID is comes next: another sender's notification is refused whole, so that
    // nothing of it is filed, stored or forwarded.
    auto stored = store_->GetSubscribeNotificationByID(id);
    if (!stored && !orm::IsErrRecordNotFound(stored.error())) {
      log_.Error(" SubscribeNotification", {{"err", stored.error()}});
      answer(1, web::ErrStore.Message());
      continue;
    }
    if (stored && stored->OwnerID != owner) {
      log_.Warn(" SubscribeNotification", {{"id", id}, {"err", kNotificationIDTaken}});
      answer(1, kNotificationIDTaken);
      continue;
    }
    const std::string own = stored ? stored->Path : std::string();
    const std::string text = json::Encode(notification);
    auto name = ImageFileName(HourFolder(Now()), id, "notification", "json");
    // Only the file of the owner's own stored notification is replaced; a name that another
    // file holds stays as it is, and the notification goes to a name of its own beside it.
    bool replaced = false;
    auto may_replace = [&](const std::string& taken) {
      replaced = !own.empty() && taken == own;
      return replaced;
    };
    auto path = name ? filer_->Write(text, *name, may_replace, owner + '/' + id)
                     : Result<std::string>(Unexpected(name.error()));
    if (!path) {
      // Not filed: refused, and nothing of it goes on.
      log_.Error("CollectFaces", {{"err", path.error()}});
      answer(1, web::ErrStore.Message());
      continue;
    }
    if (hooks_.store_received_objects) hooks_.store_received_objects(notification, owner);
    gat1400::SubscribeNotification row;
    static_cast<orm::ModelWithStrID&>(row) = orm::NewModelWithStrID(id);
    row.SubscribeID = notification.SubscribeID;
    row.Path = *path;
    row.OwnerID = owner;
    if (auto saved = store_->SaveSubscribeNotification(row); !saved) {
      log_.Error(" SubscribeNotification", {{"err", saved.error()}});
      answer(1, web::ErrStore.Message());
    } else if (*saved == Saved::kOtherOwner) {
      // Another sender filed the ID meanwhile: this one is refused after all, and no row
      // names the new file.
      log_.Warn(" SubscribeNotification", {{"id", id}, {"err", kNotificationIDTaken}});
      answer(1, kNotificationIDTaken);
      if (!replaced) {
        if (auto removed = filer_->Delete(*path); !removed) {
          log_.Error(" SubscribeNotification", {{"err", removed.error()}});
        }
      }
      continue;
    } else {
      answer(0, "");
    }
    if (kept != i) list[kept] = std::move(notification);
    ++kept;
  }
  list.resize(kept);
  return out;
}

Status Federation::DelNotificationByDuration(FederationStorer::Duration age) {
  // A zero or negative age would reach up to now, or into the future: everything would go.
  if (age <= FederationStorer::Duration::zero()) return {};
  auto rows = store_->GetNotificationByCreatedAt(age);
  if (!rows) {
    log_.Error("GetSubscribeNotificationByID failed", {{"err", rows.error()}});
    return Unexpected(rows.error());
  }
  for (const auto& row : *rows) {
    if (auto removed = filer_->Delete(row.Path); !removed) {
      log_.Error("delete  notify local ", {{"err", removed.error()}});
      continue;
    }
    if (auto deleted = store_->DelSubscribeNotificationByID(row.ID); !deleted) {
      log_.Error("DelNotify", {{"err", deleted.error()}});
    }
  }
  return {};
}

Status Federation::CleanNotificationRecords(FederationStorer::Duration age) {
  if (age <= FederationStorer::Duration::zero()) return {};
  auto pending = store_->DelNotificationRecords(age);
  if (!pending) return Unexpected(pending.error());
  // Nothing accepted is to be dropped: records that age out undelivered are worth a line.
  if (*pending > 0) {
    log_.Warn("clean-up deleted notification records never delivered", {{"count", *pending}});
  }
  return {};
}

web::KitResult<std::pair<std::vector<NotificationRecord>, int64_t>>
Federation::FindNotificationRecords(const FindNotificationRecordInput& in,
                                    const page::Filter& page) {
  std::vector<NotificationRecord> rows;
  auto total = store_->FindNotificationRecords(rows, in, page);
  if (!total) {
    return web::KitFailure(web::ErrStore.Withf(
        "total, err[{}] := c.storer.FindNotificationRecords(&out, in)", total.error().text()));
  }
  // Records written before device passwords were emptied still hold them.
  for (auto& row : rows) EmptyDevicePasswords(row.Ext);
  return std::make_pair(std::move(rows), *total);
}

ResponseStatusListOutput Federation::ReceiveNotifications(SubscribeNotificationObjects& list,
                                                          const std::string& from) {
  ResponseStatusListOutput out = SubscribeNotification(list, from);
  for (auto& notification : list) {
    auto item = std::make_shared<TranspondObject>();
    item->NotifyObject = std::make_shared<SubscribeNotificationObject>(notification);
    item->FormID = from;
    if (!Forward(std::move(item))) {
      log_.Warn("notification dropped: queue closed", {{"FormID", from}});
    }
  }
  return out;
}

}  // namespace morvane::gat1400
