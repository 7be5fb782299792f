// Lower platforms: the other view libraries placed below this server. The console creates
// and edits their rows, lists them with their link state, deletes them once nothing sent down
// names them, sets the upper platforms their notifications are forwarded to, and, through
// this server acting as their client, reads their device lists, places and cancels
// subscriptions and sends dispositions; it also lists and deletes what they sent per
// subscription.
//
// Registration, keepalive and the run-time link entries belong to the Registry; this area
// reads them (online below Registry::kOnlineSeconds) and replaces an entry's restriction list.
// Requests to a platform run synchronously on the caller's task, bounded by the client's
// time-out; a failed or refused request leaves no row behind.
//
// Thread-safety: every operation may be called from any thread at once; the object holds
// constant data, references to thread-safe collaborators and the IDs it issued (IssuedIDs,
// under a lock of its own).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/device/ape.h"
#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/platforms/client.h"
#include "internal/core/gat1400/platforms/inputs.h"
#include "internal/core/gat1400/platforms/issued_ids.h"
#include "internal/core/gat1400/platforms/storer.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/subscribe.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/page/filter.h"
#include "pkg/page/pager.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

// Messages of the refusals.
inline constexpr std::string_view kMsgDuplicateID = "ID 重复";
inline constexpr std::string_view kMsgHasSubscribes = "有关联的订阅,不能删除";
inline constexpr std::string_view kMsgHasDispositions = "有关联的布控，不能删除";
inline constexpr std::string_view kMsgNoSuchPlatform = "子视图平台不存在";
inline constexpr std::string_view kMsgNeverRegistered = "设备未注册";
inline constexpr std::string_view kMsgPlatformOffline = "子视图平台不在线";
inline constexpr std::string_view kMsgNoSuchSubscribe = "id不存在";
inline constexpr std::string_view kMsgPlatformLookup = "查询平台信息出错";

// Where this server takes the alarms of the dispositions it sends down.
inline constexpr std::string_view kDispositionNotificationsPath = "/VIID/DispositionNotifications";

// Hands one entry to the forwarding workers (the view library's Transponder queue).
using ForwardFn = std::function<void(std::shared_ptr<TranspondObject>)>;

// This server as its lower platforms reach it.
struct PlatformsSocket {
  std::string host;
  std::string port;
};

class LowerPlatforms {
 public:
  // Every collaborator must outlive the object.
  LowerPlatforms(std::shared_ptr<PlatformStorer> store, Registry& registry, Filer& filer,
                 PlatformClient client, PlatformsSocket socket, ForwardFn forward)
      : store_(std::move(store)),
        registry_(registry),
        filer_(filer),
        client_(std::move(client)),
        socket_(std::move(socket)),
        forward_(std::move(forward)) {}
  LowerPlatforms(const LowerPlatforms&) = delete;
  LowerPlatforms& operator=(const LowerPlatforms&) = delete;

  // Rows (manage.cpp).
  //
  // Inserts the platform: id = PlatformID, no address, never seen, no restriction. An ID in
  // use fails with ErrBadRequest "ID 重复"; other store failures with ErrStore.
  web::KitStatus AddPlatform(const AddPlatformInput& in) const;
  // Sets name, password, realm, port and description of row PlatformID (empty texts
  // included); a missing row is no failure.
  web::KitStatus UpdatePlatform(const AddPlatformInput& in) const;
  // A page of platforms and the count of all matching. is_online is true, and register_at
  // and heartbeat_at come from the link entry, while the entry's last keepalive is under
  // Registry::kOnlineSeconds old; otherwise the stored heartbeat_at stays.
  web::KitResult<std::pair<std::vector<SubPlatform>, int64_t>> FindSubPlatform(
      const FindPlatformInput& in, const page::Filter& page) const;
  // Deletes the platform and its link entry unless a downward subscription or disposition
  // names it (ErrBadRequest, subscriptions checked first); counts and deletion run in one
  // transaction. No row gives an empty record.
  web::KitResult<SubPlatform> DelSubPlatform(std::string_view id) const;
  // The row; any failure, a missing row included, is ErrStore.
  web::KitResult<SubPlatform> GetPlatformByID(std::string_view id) const;
  web::KitResult<SubPlatform> GetPlatformByUserName(std::string_view user_name) const;
  // Stores the restriction list under a row lock, then replaces the link entry's list, if
  // any, so that forwarding uses it at once. The ID is trimmed of surrounding white space.
  web::KitStatus UpdatePlatformRestrict(std::string_view id,
                                        std::vector<std::string> cascade_ids) const;

  // Requests to the platform (downward.cpp).
  //
  // The platform's device list: GET "/VIID/APEs" with IDs, value, PageRecordNum and
  // RecordStartNo. A missing row is ErrStore; a failed request or an undecodable list
  // ErrSubPlatform.
  web::KitResult<device::APEList> GetPlatformDevices(std::string_view id,
                                                     const FindSubPlatformAPEsInput& in) const;
  // GetPlatformDevices with PageRecordNum 99999; hands each device, as a "DeviceList" edit
  // (ExecuteOperation 2) from the platform, to the forwarding workers.
  web::KitResult<device::APEList> SyncPlatformDevices(std::string_view id,
                                                      FindSubPlatformAPEsInput in) const;
  // Places `sub` with platform `id` (POST "/VIID/Subscribes") and, once accepted, stores it
  // as a downward subscription of FormID = its ResourceURI; returns it as sent. An empty
  // SubscribeID becomes `id` followed by the Unix seconds, made unique (IssuedIDs). Refused
  // for a missing platform, one that never registered, and one whose link entry is over
  // Registry::kOnlineSeconds old; refused with ErrBadRequest kMsgSubscribeNotOwned, before
  // anything is sent, when another party's subscription holds the ID (one of an upper
  // platform, of the console, or sent down to another platform: ownership.h). The same
  // subscription sent again to the same platform replaces its row.
  web::KitResult<SubscribeObject> AddPlatformSubscribe(std::string_view id,
                                                       SubscribeObject sub) const;
  // Cancels downward subscription `id` at its platform (DELETE "/VIID/Subscribes?IDList=")
  // and deletes the row once the platform accepted.
  web::KitStatus DelPlatformSubscribe(std::string_view id) const;
  // Sends the disposition to platform Code (POST "/VIID/Dispositions") with this server's
  // alarm address as its ReceiveAddr, and stores it once accepted; returns its ID. An empty
  // DispositionID becomes Code followed by the Unix seconds, made unique (IssuedIDs). An ID
  // that another party's disposition holds (a device's upload, or one sent to another
  // platform) is refused with ErrBadRequest kMsgObjectIDTaken before anything is sent.
  web::KitResult<std::string> PlatformDispositions(PlatformDispositionsInput in) const;

  // Rows of what was sent down and received (received.cpp).
  web::KitResult<std::pair<std::vector<Subscribe>, int64_t>> FindPlatformSubscribeByPlatformID(
      std::string_view id, const page::PagerFilter& page) const;
  web::KitResult<std::pair<std::vector<Disposition>, int64_t>> FindPlatformDispositions(
      std::string_view id, const page::PagerFilter& page) const;
  // Notifications received for subscription `subscribe_id` (all when empty), newest first.
  web::KitResult<std::pair<std::vector<SubscribeNotification>, int64_t>> FindSubscribeNotifications(
      std::string_view subscribe_id, const page::PagerFilter& page) const;
  // Deletes the notification's file, then its row; a file that cannot be deleted keeps the
  // row and fails with ErrBadRequest.
  web::KitStatus DelSubscribeNotificationByID(std::string_view id) const;

 private:
  // Seconds since the link entry's last keepalive, or nullopt without an entry.
  std::optional<int64_t> LinkAge(std::string_view id) const;
  int64_t NowUnix() const;
  // When `id` is empty, fills it with an ID of `owner` issued now and returns its lease (an
  // empty lease otherwise); `stored` looks the ID up among the rows. ErrStore on failure.
  web::KitResult<IssuedIDs::Lease> IssueIfEmpty(std::string& id, std::string_view owner,
                                                const IssuedIDs::StoredFn& stored) const;

  // Constant after construction.
  const std::shared_ptr<PlatformStorer> store_;
  Registry& registry_;
  Filer& filer_;
  const PlatformClient client_;
  const PlatformsSocket socket_;
  const ForwardFn forward_;

  // Thread-safe on its own.
  mutable IssuedIDs issued_ids_;
};

}  // namespace morvane::gat1400
