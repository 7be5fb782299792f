// The requests of this server to a lower platform: its device list (and handing that list on
// to the forwarding workers), subscriptions, their cancellation and dispositions. A request
// that fails or is refused stores nothing.
#include <fmt/format.h>

#include "internal/core/gat1400/ownership.h"
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "internal/core/gat1400/records/disposition.h"
#include "internal/core/gat1400/registry/sub_platform_error.h"
#include "pkg/json/json.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/errors.h"

namespace morvane::gat1400 {
namespace {

constexpr int64_t kSyncPageSize = 99999;
constexpr int64_t kEditOperation = 2;

// A platform that is not there gives `missing`; any other store failure ErrStore with the
// detail of the failed lookup.
web::KitResult<SubPlatform> PlatformOrRefuse(PlatformStorer& store, std::string_view id,
                                             std::string_view detail) {
  auto row = store.GetPlatformByID(id);
  if (row) return std::move(*row);
  if (orm::IsErrRecordNotFound(row.error())) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgNoSuchPlatform)));
  }
  return web::KitFailure(
      web::ErrStore.With({fmt::format(fmt::runtime(detail), row.error().text())}));
}

// The refusal of a write naming an ID that another owner holds, with the ID as detail.
web::Error NotOwned(std::string_view message, std::string_view id) {
  return web::ErrBadRequest.Msg(std::string(message)).Withf("id[{}]", id);
}

// What the owner rule says of writing `row` over what is stored under its ID: nothing when
// the write may go ahead, otherwise the refusal (`message`) or ErrStore when the stored row
// cannot be read.
template <class Row, class Read>
std::optional<web::Error> ClaimOrRefuse(const Row& row, Read read, std::string_view message) {
  auto stored = read(row.ID);
  if (!stored) {
    return web::ErrStore.Withf("err:{},read ID[{}]", stored.error().text(), row.ID);
  }
  if (ClaimOf(stored->has_value() ? &**stored : nullptr, row) == Claim::kOther) {
    return NotOwned(message, row.ID);
  }
  return std::nullopt;
}

}  // namespace

web::KitResult<device::APEList> LowerPlatforms::GetPlatformDevices(
    std::string_view id, const FindSubPlatformAPEsInput& in) const {
  auto platform = store_->GetPlatformByID(id);
  if (!platform) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.GetPlatformDecices[{}]", platform.error().text(), id));
  }
  const std::string url = PlatformURL(*platform, "/VIID/APEs",
                                      {{"IDs", in.IDs},
                                       {"value", in.Value},
                                       {"PageRecordNum", std::to_string(in.PageRecordNum)},
                                       {"RecordStartNo", std::to_string(in.RecordStartNo)}});
  auto body = client_.RequestList("GET", url);
  if (!body) return web::KitFailure(ErrSubPlatform.Withf("err:{})", body.error().text()));
  logger::Default().Debug(*body);
  device::APEList list;
  if (auto st = json::Decode(*body, list); !st) {
    return web::KitFailure(ErrSubPlatform.Withf("err:{})", st.error().text));
  }
  return list;
}

web::KitResult<device::APEList> LowerPlatforms::SyncPlatformDevices(
    std::string_view id, FindSubPlatformAPEsInput in) const {
  in.PageRecordNum = kSyncPageSize;
  auto list = GetPlatformDevices(id, in);
  if (!list) return list;
  for (const auto& ape : list->APEListObject.APEObject) {
    auto notification = std::make_shared<SubscribeNotificationObject>();
    notification->InfoIDs = "DeviceList";
    notification->ExecuteOperation = kEditOperation;
    notification->DeviceID = ape.ApeID;
    device::APEList one;
    one.APEListObject.APEObject.push_back(ape);
    one.APEListObject.APEObject.back().Password.clear();
    notification->DeviceList = std::move(one);
    auto entry = std::make_shared<TranspondObject>();
    entry->NotifyObject = std::move(notification);
    entry->FormID = std::string(id);
    forward_(std::move(entry));
  }
  return list;
}

web::KitResult<IssuedIDs::Lease> LowerPlatforms::IssueIfEmpty(
    std::string& id, std::string_view owner, const IssuedIDs::StoredFn& stored) const {
  if (!id.empty()) return IssuedIDs::Lease();
  auto lease = issued_ids_.Issue(owner, NowUnix(), stored);
  if (!lease) {
    return web::KitFailure(web::ErrStore.Withf("err:{},issue ID[{}]", lease.error().text(), owner));
  }
  id = lease->id();
  return std::move(*lease);
}

web::KitResult<SubscribeObject> LowerPlatforms::AddPlatformSubscribe(std::string_view id,
                                                                     SubscribeObject sub) const {
  auto platform = PlatformOrRefuse(*store_, id, "err:{},c.storer.GetPlatformByID(in.ResourceURI)");
  if (!platform) return web::KitFailure(platform.error());
  if (platform->RemoteIP.empty()) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgNeverRegistered)));
  }
  if (auto age = LinkAge(id); age && *age > Registry::kOnlineSeconds) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgPlatformOffline)));
  }
  // Held until the row is saved or the request failed.
  auto lease = IssueIfEmpty(sub.SubscribeID, id, [this](const std::string& x) -> Result<bool> {
    auto stored = store_->StoredSubscribe(x);
    if (!stored) return Unexpected(stored.error());
    return stored->has_value();
  });
  if (!lease) return web::KitFailure(lease.error());
  Subscribe row;
  row.ID = sub.SubscribeID;
  row.IsUP = false;
  row.FormID = sub.ResourceURI;
  row.Ext = sub;
  // A given ID that another party's subscription holds is refused before anything is sent.
  auto read = [this](std::string_view x) { return store_->StoredSubscribe(x); };
  if (lease->id().empty()) {
    if (auto refusal = ClaimOrRefuse(row, read, kMsgSubscribeNotOwned)) {
      return web::KitFailure(*refusal);
    }
  }
  SubscribeList body;
  body.SubscribeListObject.TotalNum = 1;
  body.SubscribeListObject.SubscribeObject.push_back(sub);
  auto answer =
      client_.Request("POST", PlatformURL(*platform, "/VIID/Subscribes"), json::Encode(body));
  if (auto verdict = Judge(answer, "err:{})", "err:{}"); !verdict) {
    return web::KitFailure(verdict.error());
  }

  auto saved = store_->SavePlatformSubscribe(id, row);
  if (!saved) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.SaveSubscribe(&Subscribe{{}})", saved.error().text()));
  }
  if (*saved == Saved::kOtherOwner) {
    // Another party took the ID after the check: the platform holds a subscription that is
    // not stored here.
    logger::Default().Warn("AddPlatformSubscribe",
                           {{"id", row.ID}, {"err", kMsgSubscribeNotOwned}});
    return web::KitFailure(NotOwned(kMsgSubscribeNotOwned, row.ID));
  }
  return sub;
}

web::KitStatus LowerPlatforms::DelPlatformSubscribe(std::string_view id) const {
  auto sub = store_->FindPlatformSubscribeByID(id);
  if (!sub) {
    if (orm::IsErrRecordNotFound(sub.error())) {
      return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgNoSuchSubscribe)));
    }
    return web::KitFailure(web::ErrStore.Withf("err:{},c.storer.FindPlatformSubscribeByID[{}]",
                                               sub.error().text(), id));
  }
  auto platform = store_->GetPlatformByID(sub->FormID);
  if (!platform) {
    return web::KitFailure(web::ErrStore.Msg(std::string(kMsgPlatformLookup)));
  }
  auto answer = client_.Request(
      "DELETE", PlatformURL(*platform, "/VIID/Subscribes", {{"IDList", std::string(id)}}));
  if (auto verdict = Judge(answer, "err[{}]", "err[{}]"); !verdict) return verdict;
  // Only the row as read goes: a row of the ID is this platform's downward subscription.
  if (auto st = store_->DelSubscribeOwned(*sub); !st) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.DelSubscribeByID(sub.ID)", st.error().text()));
  }
  return {};
}

web::KitResult<std::string> LowerPlatforms::PlatformDispositions(
    PlatformDispositionsInput in) const {
  auto platform = PlatformOrRefuse(*store_, in.Code, "err:{},c.storer.GetPlatformByID(in.Code)");
  if (!platform) return web::KitFailure(platform.error());
  // Held until the row is saved or the request failed.
  auto lease = IssueIfEmpty(in.DispositionObject.DispositionID, in.Code,
                            [this](const std::string& x) -> Result<bool> {
                              auto stored = store_->StoredDisposition(x);
                              if (!stored) return Unexpected(stored.error());
                              return stored->has_value();
                            });
  if (!lease) return web::KitFailure(lease.error());
  in.DispositionObject.ReceiveAddr =
      fmt::format("http://{}:{}{}", socket_.host, socket_.port, kDispositionNotificationsPath);
  Disposition row;
  row.ID = in.DispositionObject.DispositionID;
  row.IsUP = false;
  row.FormID = in.Code;
  row.Ext = in.DispositionObject;
  // A given ID that another party's disposition holds (a device's upload, or one sent to
  // another platform) is refused before anything is sent.
  auto read = [this](std::string_view x) { return store_->StoredDisposition(x); };
  if (lease->id().empty()) {
    if (auto refusal = ClaimOrRefuse(row, read, kMsgObjectIDTaken)) {
      return web::KitFailure(*refusal);
    }
  }
  DispositionList body;
  body.DispositionListObject.TotalNum = 1;
  body.DispositionListObject.DispositionObject.push_back(in.DispositionObject);
  auto answer =
      client_.Request("POST", PlatformURL(*platform, "/VIID/Dispositions"), json::Encode(body));
  if (auto verdict = Judge(answer, "err[{}]", "err[{}]"); !verdict) {
    return web::KitFailure(verdict.error());
  }

  auto saved = store_->SavePlatformDisposition(in.Code, row);
  if (!saved) {
    return web::KitFailure(web::ErrStore.Withf("err:{},c.storer.SaveDisposition(&Disposition{{}})",
                                               saved.error().text()));
  }
  if (*saved == Saved::kOtherOwner) {
    logger::Default().Warn("PlatformDispositions", {{"id", row.ID}, {"err", kMsgObjectIDTaken}});
    return web::KitFailure(NotOwned(kMsgObjectIDTaken, row.ID));
  }
  return row.ID;
}

}  // namespace morvane::gat1400
