// Subscriptions received from upper platforms: storing, activating, listing, deleting and the
// expiry sweep of the active table.
#include <utility>

#include "internal/core/gat1400/federation/federation.h"
#include "pkg/timeutil/clock.h"
#include "pkg/timeutil/compact.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {
namespace {

constexpr int64_t kCancel = 1;

// An active entry made of `row` and the device IDs of its upper platform.
SubscribeInfo Entry(Subscribe row, std::vector<std::string> device_ids) {
  SubscribeInfo entry;
  // Assigns the Subscribe part alone; Window stays at its default until AddSubscribes works it
  // out.
  static_cast<Subscribe&>(entry) = std::move(row);
  entry.DeviceIDs = std::move(device_ids);
  return entry;
}

Subscribe ReceivedRow(const SubscribeObject& object, const std::string& sender) {
  Subscribe row;
  static_cast<orm::ModelWithStrID&>(row) = orm::NewModelWithStrID(object.SubscribeID);
  row.IsUP = true;
  // The owner is the sender as passed in, not something read from the object, because
  // SaveSubscribe compares owners by it.
  row.FormID = sender;
  row.Ext = object;
  return row;
}

}  // namespace

// Saves the objects one by one without activating them; a failed one gets code 1 and the loop goes
// on. The statuses keep the order and length of `list`, which PlaceSubscribes needs to match them
// by index.
ResponseStatusListOutput Federation::Subscribes(const SubscribeObjects& list,
                                                const std::string& sender) {
  ResponseStatusListOutput out;
  auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  for (const auto& object : list) {
    ResponseStatusObject status;
    status.Id = object.SubscribeID;
    status.RequestURL = object.ReceiveAddr;
    auto saved = store_->SaveSubscribe(ReceivedRow(object, sender));
    if (!saved) {
      log_.Error("Subscribes", {{"err", saved.error()}});
      status.StatusCode = 1;
      status.StatusString = web::ErrStore.Message();
    } else if (*saved == Saved::kOtherOwner) {
      log_.Warn("Subscribes", {{"id", object.SubscribeID}, {"err", kMsgNotOwner}});
      status.StatusCode = 1;
      status.StatusString = std::string(kMsgNotOwner);
    }
    status.LocalTime = timeutil::FormatCompact(Now());
    statuses.push_back(std::move(status));
  }
  return out;
}

Status Federation::UpdateSubscribes(const std::string& up_id, const SubscribeObjects& list) {
  // Looked up before the loop, so an up_id without an upper platform row returns an error with
  // nothing activated.
  auto device_ids = store_->GetCascadeDeviceIDs(up_id);
  if (!device_ids) return Unexpected(device_ids.error());
  for (const auto& object : list) AddSubscribes(Entry(ReceivedRow(object, up_id), *device_ids));
  return {};
}

void Federation::AddSubscribes(const SubscribeInfo& entry) {
  if (entry.Ext.OperateType == kCancel) {
    subscribes_.Delete(entry.ID);
    return;
  }
  // The entry is completed before Store, since readers may load it from then on. The address is
  // copied out because `stored` is moved away, and the wake-up comes last so that the outbox finds
  // the subscription active.
  auto stored = std::make_shared<SubscribeInfo>(entry);
  stored->Window = TimeWindow::Of(stored->Ext);
  const std::string address = stored->Ext.ReceiveAddr;
  subscribes_.Store(entry.ID, std::move(stored));
  // Records of this subscription may wait from before (an earlier run, another address).
  outboxes_.Wake(address);
}

std::shared_ptr<const SubscribeInfo> Federation::ActiveSubscription(std::string_view id) const {
  return subscribes_.Load(id);
}

size_t Federation::ActiveSubscriptionCount() const { return subscribes_.Size(); }

// Refills the active table from the stored rows. Failing to list them is an error to the caller,
// whereas a row whose device IDs cannot be read is logged and skipped. Stored cancellations pass
// through AddSubscribes too and so stay inactive.
Status Federation::InitSubscribe() {
  auto rows = store_->FindAllSubscribes(true);
  if (!rows) return Unexpected(rows.error());
  for (auto& row : *rows) {
    auto device_ids = store_->GetCascadeDeviceIDs(row.FormID);
    if (!device_ids) {
      log_.Error("GetCascadeDeviceIDs", {{"err", device_ids.error()}});
      continue;
    }
    AddSubscribes(Entry(std::move(row), std::move(*device_ids)));
  }
  return {};
}

web::KitResult<std::pair<SubscribeObjects, int64_t>> Federation::FindSubscribes(
    const std::string& up_id, const page::Filter& page) {
  std::vector<Subscribe> rows;
  FindSubscribesInput in;
  in.UpID = up_id;
  auto total = store_->FindSubscribes(rows, in, page);
  if (!total) {
    log_.Error("FindSubscribes", {{"err", total.error()}});
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.storer.FindSubscribes(&subscribe, in.page)", total.error().text()));
  }
  SubscribeObjects out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.Ext));
  // The total counts the matches, not this page: 130 rows at 100 a page give 100 objects and a
  // total of 130.
  return std::make_pair(std::move(out), *total);
}

// Rows go first: if the store fails, the active entries stay, in step with the rows.
web::KitStatus Federation::DelSubscribesByUpID(const std::string& up_id) {
  auto ids = store_->DelSubscribesByFormID(up_id);
  if (!ids) {
    return web::KitFailure(web::ErrStore.Withf("err[{}] := c.store.DelSubscribesByFormID(upid[{}])",
                                               ids.error().text(), up_id));
  }
  for (const auto& id : *ids) subscribes_.Delete(id);
  return {};
}

// Removes expired entries from the active table and leaves the rows. It relies on subscribes_
// allowing Delete from inside Range.
void Federation::TickerClear() {
  const auto now = Now();
  subscribes_.Range([&](const std::string& id, const std::shared_ptr<SubscribeInfo>& entry) {
    // An EndTime that does not parse is the earliest time there is: the entry goes.
    const auto end = timeutil::ParseCompactUTC(entry->Ext.EndTime)
                         .value_or(std::chrono::system_clock::time_point::min());
    // Strictly later: an entry ending at 10:00:00 stays at exactly 10:00:00 and goes after it.
    if (now > end) subscribes_.Delete(id);
    return true;
  });
}

}  // namespace morvane::gat1400
