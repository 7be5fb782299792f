// Notification dispatch: the publishing and forwarding workers' handling of one queued
// notification, which makes one post per matching subscription.
#include <fmt/format.h>

#include <random>
#include <utility>

#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/federation/list_access.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

// What the copies of one notification made by one worker share: the trigger time (local
// time, 14 digits) and the start of every notification ID (local time to the millisecond,
// then the worker number). Made once per notification, from local time formatted once a
// second per thread: formatting local time takes the C library's time-zone lock.
struct PackStamp {
  std::string trigger_time;
  std::string id_prefix;
};

PackStamp StampAt(timeutil::SystemTime now, int worker) {
  // Each thread keeps the last second it formatted: notifications arrive by the thousand.
  thread_local std::pair<int64_t, std::string> last{-1, ""};
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const int64_t second = millis / 1000 - (millis % 1000 < 0 ? 1 : 0);
  if (second != last.first) last = {second, timeutil::FormatCompact(now)};
  PackStamp stamp;
  stamp.trigger_time = last.second;
  stamp.id_prefix = fmt::format("{}{:03}{}", last.second, millis - second * 1000, worker);
  return stamp;
}

// `prefix` followed by 16 random decimal digits.
std::string WithRandomDigits(std::string prefix) {
  // Not a secret: IDs only need to differ, so a fast generator per thread serves.
  thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> digit(0, 9);
  prefix.reserve(prefix.size() + 16);
  for (int i = 0; i < 16; ++i) prefix.push_back(static_cast<char>('0' + digit(random)));
  return prefix;
}

// Gives `post` what its record names besides its copy.
void Complete(SubscriberPost& post, const std::string& device_id, const std::string& device_name,
              size_t number) {
  post.device_id = device_id;
  post.device_name = device_name;
  post.number = number;
}

// The subscriber's copy of `n` for `s` and where it goes (without ChangeDeviceID).
SubscribeNotificationObjectPack PackFor(const SubscribeNotificationObject& n,
                                        const SubscribeInfo& s, const PackStamp& stamp) {
  SubscribeNotificationObjectPack pack;
  pack.Notification = n;
  pack.Notification.SubscribeID = s.Ext.SubscribeID;
  pack.Notification.Title = s.Ext.Title;
  pack.Notification.TriggerTime = stamp.trigger_time;
  pack.Notification.NotificationID = WithRandomDigits(stamp.id_prefix);
  pack.ReceiveAddr = s.Ext.ReceiveAddr;
  pack.UpID = s.FormID;
  EmptyDevicePasswords(pack.Notification);
  return pack;
}

}  // namespace

void Federation::Notifire(int worker, NotifyEntry entry) {
  if (!entry) return;
  SubscribeNotificationObject& n = *entry;
  const ListKind* kind = FindListKind(n.InfoIDs);
  if (!kind) return;
  auto source = SourceOf(n.DeviceID);
  if (!source) {
    log_.Error("Notifire", {{"err", source.error()}, {"InfoIDs", n.InfoIDs}});
    return;
  }
  source->shared_with = n.SharedWith;
  const auto now = Now();
  std::vector<std::pair<std::shared_ptr<SubscribeInfo>, Access>> matched;
  subscribes_.Range([&](const std::string&, const std::shared_ptr<SubscribeInfo>& s) {
    if (!s->Window.Holds(now) || !DetailHolds(s->Ext.SubscribeDetail, kind->detail_code)) {
      return true;
    }
    const Access access = ListAccess(*kind, *source, s->FormID, shares_);
    if (access != Access::kNothing) matched.emplace_back(s, access);
    return true;
  });
  // Most uploads go to nobody: their images are neither read back nor encoded.
  if (matched.empty()) return;
  // The worker owns the queued notification: its images take their post form once, before the
  // copies share them.
  VisitImages(
      n, [this](auto& image) { images_.ForPost(image.Data, image.StoragePath, image.ImageID); });
  const auto device_name = registry_.DeviceName(n.DeviceID);
  const PackStamp stamp = StampAt(now, worker);
  std::shared_ptr<RecordedObjects> recorded;  // made with the first post that shares it
  std::vector<SubscriberPost> posts;
  posts.reserve(matched.size());
  for (const auto& [s, access] : matched) {
    SubscriberPost& post = posts.emplace_back();
    post.pack = PackFor(n, *s, stamp);
    if (access == Access::kSharedEntries && n.DeviceStatusList) {
      post.pack.Notification.DeviceStatusList =
          SharedStatuses(*n.DeviceStatusList, s->FormID, shares_);
    }
    // A copy whose objects now carry other device IDs is recorded with objects of its own.
    if (!ChangeDeviceID(post.pack.Notification, *s)) {
      if (!recorded) recorded = std::make_shared<RecordedObjects>(entry, images_);
      post.recorded_objects = recorded;
    }
  }
  for (auto& post : posts) {
    Complete(post, n.DeviceID, device_name.value_or(""), posts.size());
    Dispatch(std::move(post));
  }
}

void Federation::TranspondHandler(int worker, TranspondEntry entry) {
  if (!entry || !entry->NotifyObject) return;
  log_.Debug("1 TranspondHandler",
             {{"value", fmt::format("{} {}", entry->FormID, entry->NotifyObject->InfoIDs)}});
  auto restriction = registry_.PlatformCascadeIDs(entry->FormID);
  if (!restriction) return;
  const ListKind* kind = FindListKind(entry->NotifyObject->InfoIDs);
  if (!kind) return;
  ListSource source;
  source.restriction = std::move(*restriction);
  const auto now = Now();
  std::vector<std::shared_ptr<SubscribeInfo>> matched;
  subscribes_.Range([&](const std::string&, const std::shared_ptr<SubscribeInfo>& s) {
    if (ListAccess(*kind, source, s->FormID, shares_) == Access::kNothing) return true;
    if (!s->Window.Holds(now) || !DetailHolds(s->Ext.SubscribeDetail, kind->detail_code)) {
      return true;
    }
    matched.push_back(s);
    return true;
  });
  if (matched.empty()) return;  // nothing is copied nor encoded for nobody
  // The producer may still hold the objects of the queued notification: their post form goes
  // on objects of the worker's own.
  auto own = std::make_shared<SubscribeNotificationObject>(*entry->NotifyObject);
  SubscribeNotificationObject& n = *own;
  OwnObjects(n);
  VisitInPlaceImages(n, [this](auto& image) {
    if (filer_->Names(image.Data)) image.Data.clear();
    if (filer_->Names(image.StoragePath)) image.StoragePath.clear();
  });
  VisitImages(
      n, [this](auto& image) { images_.ForPost(image.Data, image.StoragePath, image.ImageID); });
  const PackStamp stamp = StampAt(now, worker);
  const auto recorded = std::make_shared<RecordedObjects>(own, images_);
  std::vector<SubscriberPost> posts;
  posts.reserve(matched.size());
  for (const auto& s : matched) {
    SubscriberPost& post = posts.emplace_back();
    post.pack = PackFor(n, *s, stamp);
    post.recorded_objects = recorded;
  }
  log_.Debug("2 TranspondHandler", {{"value", "消息封装完成"}});
  for (auto& post : posts) {
    // The lower platform is the sender that a record posted again is judged by.
    Complete(post, entry->FormID, "", posts.size());
    Dispatch(std::move(post));
    log_.Debug("3 TranspondHandler", {{"value", "消息发送完成"}});
  }
  log_.Debug("4 TranspondHandler", {{"value", "逻辑完成"}});
}

Result<ListSource> Federation::SourceOf(const std::string& sender) const {
  ListSource source;
  source.device_id = sender;
  // Devices and registered lower platforms are known in memory; only another sender is
  // looked for among the stored lower platforms.
  if (sender.empty() || registry_.DeviceName(sender)) return source;
  if (auto registered = registry_.PlatformCascadeIDs(sender)) {
    source.restriction = std::move(*registered);
    return source;
  }
  auto stored = registry_.StoredPlatformCascadeIDs(sender);
  if (!stored) return Unexpected(stored.error());
  if (*stored) source.restriction = std::move(**stored);
  return source;
}

bool Federation::ChangeDeviceID(SubscribeNotificationObject& copy,
                                const SubscribeInfo& subscription) const {
  if (!IsObjectList(copy.InfoIDs)) return false;
  const auto cascade = cascades_.Load(subscription.FormID);
  if (!cascade) return false;
  const auto virtual_id = registry_.VirtualID(cascade->Record.VirtualGroupID, copy.DeviceID);
  if (!virtual_id) return false;
  OwnObjects(copy);
  VisitObjectList(copy, [&](auto& objects) {
    for (auto& object : objects) {
      if (object) object->DeviceID = *virtual_id;
    }
  });
  return true;
}

void Federation::Dispatch(SubscriberPost&& post) { outboxes_.Submit(std::move(post)); }

void Federation::DeliverWaitingPosts() { outboxes_.DeliverWaiting(); }

std::string Federation::GenerateRandomString(int worker) const {
  return WithRandomDigits(StampAt(Now(), worker).id_prefix);
}

}  // namespace morvane::gat1400
