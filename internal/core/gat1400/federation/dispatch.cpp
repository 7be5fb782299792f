// Notification dispatch: the publishing and forwarding workers' handling of one queued
// notification, the posts with their tries, and the records of every post.
#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <utility>

#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/objects/image_ops.h"
#include "pkg/json/json.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

constexpr int kTries = 3;
constexpr std::string_view kDeviceStatusList = "DeviceStatusList";

// Whether the sharing entry of `up_id` and `device_id` lets list `info_ids` through.
bool Shares(const async::Map<ShareInfo>& shares, std::string_view up_id, std::string_view device_id,
            std::string_view info_ids) {
  const auto share = shares.Load(ShareInfoKey(up_id, device_id));
  if (!share) return false;
  const auto it = share->InfoIDs.find(info_ids);
  return it != share->InfoIDs.end() && it->second;
}

// The status entries of `list` whose device is shared with `up_id`.
device::APEStatusList SharedStatuses(const async::Map<ShareInfo>& shares, std::string_view up_id,
                                     const device::APEStatusList& list) {
  device::APEStatusList out;
  out.APEStatusListObject.TotalNum = list.APEStatusListObject.TotalNum;
  for (const auto& status : list.APEStatusListObject.APEStatusObject) {
    if (shares.Load(ShareInfoKey(up_id, status.ApeID))) {
      out.APEStatusListObject.APEStatusObject.push_back(status);
    }
  }
  return out;
}

}  // namespace

SubscribeNotificationObjectPack Federation::PackFor(const SubscribeNotificationObject& n,
                                                    const SubscribeInfo& s, int worker) const {
  SubscribeNotificationObjectPack pack;
  pack.Notification = n;
  pack.Notification.SubscribeID = s.Ext.SubscribeID;
  pack.Notification.Title = s.Ext.Title;
  pack.Notification.TriggerTime = timeutil::FormatCompact(Now());
  pack.Notification.NotificationID = GenerateRandomString(worker);
  pack.ReceiveAddr = s.Ext.ReceiveAddr;
  pack.UpID = s.FormID;
  return pack;
}

void Federation::Notifire(int worker, NotifyEntry entry) {
  if (!entry) return;
  const SubscribeNotificationObject& n = *entry;
  const auto code = SubscribeDetailCodes(n.InfoIDs);
  if (!code) return;
  const auto device_name = registry_.DeviceName(n.DeviceID);
  const bool from_known_device = IsObjectList(n.InfoIDs) && device_name.has_value();
  const auto now = Now();
  std::vector<SubscribeNotificationObjectPack> packs;
  subscribes_.Range([&](const std::string&, const std::shared_ptr<SubscribeInfo>& s) {
    if (!InTimeWindow(s->Ext, now) || !DetailHolds(s->Ext.SubscribeDetail, *code)) return true;
    if (from_known_device && !Shares(shares_, s->FormID, n.DeviceID, n.InfoIDs)) return true;
    auto pack = PackFor(n, *s, worker);
    if (n.InfoIDs == kDeviceStatusList && n.DeviceStatusList) {
      pack.Notification.DeviceStatusList = SharedStatuses(shares_, s->FormID, *n.DeviceStatusList);
    }
    ChangeDeviceID(pack.Notification, *s);
    packs.push_back(std::move(pack));
    return true;
  });
  for (auto& pack : packs) {
    Dispatch({std::move(pack), n.DeviceID, device_name.value_or(""), packs.size()});
  }
}

void Federation::TranspondHandler(int worker, TranspondEntry entry) {
  if (!entry || !entry->NotifyObject) return;
  const SubscribeNotificationObject& n = *entry->NotifyObject;
  log_.Debug("1 TranspondHandler", {{"value", fmt::format("{} {}", entry->FormID, n.InfoIDs)}});
  const auto forwarded_to = registry_.PlatformCascadeIDs(entry->FormID);
  if (!forwarded_to) return;
  const std::vector<std::string>& cascade_ids = *forwarded_to;
  const auto code = SubscribeDetailCodes(n.InfoIDs);
  const auto now = Now();
  std::vector<SubscribeNotificationObjectPack> packs;
  subscribes_.Range([&](const std::string&, const std::shared_ptr<SubscribeInfo>& s) {
    if (std::find(cascade_ids.begin(), cascade_ids.end(), s->FormID) == cascade_ids.end()) {
      return true;
    }
    if (!InTimeWindow(s->Ext, now) || !code || !DetailHolds(s->Ext.SubscribeDetail, *code)) {
      return true;
    }
    packs.push_back(PackFor(n, *s, worker));
    return true;
  });
  log_.Debug("2 TranspondHandler", {{"value", "消息封装完成"}});
  const size_t number = packs.size();
  for (auto& pack : packs) {
    Dispatch({std::move(pack), n.DeviceID, "", number});
    log_.Debug("3 TranspondHandler", {{"value", "消息发送完成"}});
  }
  log_.Debug("4 TranspondHandler", {{"value", "逻辑完成"}});
}

void Federation::ChangeDeviceID(SubscribeNotificationObject& copy,
                                const SubscribeInfo& subscription) const {
  if (!IsObjectList(copy.InfoIDs)) return;
  const auto cascade = cascades_.Load(subscription.FormID);
  if (!cascade) return;
  const auto virtual_id = registry_.VirtualID(cascade->Record.VirtualGroupID, copy.DeviceID);
  if (!virtual_id) return;
  OwnObjects(copy);
  VisitObjectList(copy, [&](auto& objects) {
    for (auto& object : objects) {
      if (object) object->DeviceID = *virtual_id;
    }
  });
}

void Federation::Dispatch(SubscriberPost post) {
  const std::string subscriber = post.pack.UpID;
  if (!outboxes_.Offer(subscriber, post)) RecordUnsent(post);
}

void Federation::DeliverWaitingPosts() { outboxes_.DeliverWaiting(); }

NotificationRecord Federation::RecordOf(const SubscriberPost& post,
                                        SubscribeNotificationObject sent) const {
  NotificationRecord record;
  record.CreatedAt = record.UpdatedAt = timeutil::Time(Now());
  record.NotificationID = sent.NotificationID;
  record.SubscribeID = sent.SubscribeID;
  record.TriggerTime = sent.TriggerTime;
  record.InfoIDs = sent.InfoIDs;
  record.UpID = post.pack.UpID;
  record.DeviceID = post.device_id;
  record.DeviceName = post.device_name;
  record.Ext = std::move(sent);
  // The record keeps file paths where the post carried image data.
  OwnObjects(record.Ext);
  VisitObjectList(record.Ext, [](auto& objects) {
    for (auto& object : objects) {
      if (object) UnloadImageList(object->SubImageList);
    }
  });
  return record;
}

void Federation::SendAndRecord(SubscriberPost& post) {
  const SubscribeNotificationObject& sent = post.pack.Notification;
  log_.Debug("发出订阅通知", {{"notificationID", sent.NotificationID},
                              {"subscribeID", sent.SubscribeID},
                              {"number", static_cast<int64_t>(post.number)},
                              {"receiveAddr", post.pack.ReceiveAddr}});
  SubscribeNotificationList body;
  body.SubscribeNotificationListObject.PageRecordNum = 1;
  body.SubscribeNotificationListObject.TotalNum = 1;
  body.SubscribeNotificationListObject.SubscribeNotificationObject.push_back(sent);
  const auto [tries, result] = NotifireTo(post.pack.ReceiveAddr, body);

  NotificationRecord record = RecordOf(
      post, std::move(body.SubscribeNotificationListObject.SubscribeNotificationObject.front()));
  if (auto added = store_->AddNotificationRecord(record); !added) {
    log_.Error("AddNotificationRecord", {{"err", added.error()}});
    return;
  }
  if (auto updated = store_->UpdateNotificationRecord(record.ID, tries, result); !updated) {
    log_.Error("UpdateNotificationRecord", {{"err", updated.error()}});
  }
}

void Federation::RecordUnsent(SubscriberPost& post) {
  NotificationRecord record = RecordOf(post, std::move(post.pack.Notification));
  record.TryCount = 0;
  record.Result = std::string(kNotSent);
  if (auto added = store_->AddNotificationRecord(record); !added) {
    log_.Error("AddNotificationRecord", {{"err", added.error()}});
  }
}

std::pair<int64_t, std::string> Federation::NotifireTo(
    const std::string& receive_addr, const SubscribeNotificationList& body) const {
  httpclient::Request request;
  request.method = "POST";
  request.url = receive_addr;
  request.headers = {{"Content-Type", "application/VIID+JSON"},
                     {"User-Identify", settings_.server_id}};
  request.body = json::Encode(body);
  std::string failure;
  for (int64_t failed = 0; failed < kTries; ++failed) {
    if (failed > 0 && stop_.stopped()) break;
    auto reply = peer().RoundTrip(request);
    if (!reply) {
      log_.Error("notifireTo", {{"err", reply.error()}});
      failure = reply.error().text();
      continue;
    }
    ResponseStatusList statuses;
    if (auto decoded = json::Decode(reply->body, statuses); !decoded) {
      failure = fmt::format("code[{}] err[{}]", reply->status, decoded.error().text);
      continue;
    }
    bool ok = true;
    for (const auto& status : statuses.ResponseStatusObject) {
      if (status.StatusCode != 0) {
        ok = false;
        failure = fmt::format("codeObj[{}] err[{}]", status.StatusCode, status.StatusString);
      }
    }
    if (ok) return {failed, "OK"};
  }
  return {kTries, failure};
}

std::string Federation::GenerateRandomString(int worker) const {
  // Not a secret: IDs only need to differ, so a fast generator per thread serves.
  thread_local std::mt19937_64 random(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const auto now = Now();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::string id = fmt::format("{}{:03}{}", timeutil::FormatCompact(now), millis, worker);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 16; ++i) id.push_back(static_cast<char>('0' + digit(random)));
  return id;
}

}  // namespace morvane::gat1400
