// Delivery of the posts the outboxes hold: the post with its tries and what the answer says,
// the records written before and after it, and the pending records read back from the store.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "internal/core/gat1400/federation/dispatch_match.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/federation/list_access.h"
#include "pkg/json/json.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

constexpr int kTries = 3;
// The part of an answer's body that a failure's text quotes.
constexpr size_t kQuotedBody = 200;

// The statuses of an answer to a notification post: the standard's
// {"ResponseStatusListObject":{"ResponseStatusObject":[...]}}, or the bare
// {"ResponseStatusObject":[...]} that some peers send. An answer that holds no status at all
// fails: it confirms nothing.
Result<ResponseStatusObjects> DecodeAnswer(std::string_view body) {
  ResponseStatusListOutput wrapped;
  const auto as_wrapped = json::Decode(body, wrapped);
  if (auto& list = wrapped.ResponseStatusListObject.ResponseStatusObject;
      as_wrapped && !list.empty()) {
    return std::move(list);
  }
  ResponseStatusList bare;
  const auto as_bare = json::Decode(body, bare);
  if (as_bare && !bare.ResponseStatusObject.empty()) return std::move(bare.ResponseStatusObject);
  if (!as_bare) return Errorf("{}", as_bare.error().text);
  return Errorf("the answer holds no status");
}

// The entries that speak of notification `id`: those whose Id names it, or all of them when
// none does (peers that leave Id empty).
std::vector<const ResponseStatusObject*> EntriesFor(const ResponseStatusObjects& statuses,
                                                    std::string_view id) {
  std::vector<const ResponseStatusObject*> out;
  for (const auto& s : statuses) {
    if (!id.empty() && s.Id == id) out.push_back(&s);
  }
  if (out.empty()) {
    for (const auto& s : statuses) out.push_back(&s);
  }
  return out;
}

// The start of an answer's body as a failure's text quotes it: printable ASCII only, since the
// body may be in any encoding and the text goes into the store.
std::string Quoted(std::string_view body) {
  std::string out(body.substr(0, kQuotedBody));
  for (char& c : out) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return out;
}

}  // namespace

PostResult Federation::NotifireTo(const std::string& receive_addr,
                                  const SubscribeNotificationList& body) const {
  const auto& list = body.SubscribeNotificationListObject.SubscribeNotificationObject;
  const std::string notification_id = list.empty() ? "" : list.front().NotificationID;
  httpclient::Request request;
  request.method = "POST";
  request.url = receive_addr;
  request.headers = {{"Content-Type", "application/VIID+JSON"},
                     {"User-Identify", settings_.server_id}};
  request.body = json::Encode(body);
  std::string refusal;
  for (int failed = 0; failed < kTries; ++failed) {
    // Stopping between two tries leaves the post pending: it was not refused three times.
    if (failed > 0 && stop_.stopped()) return {Delivery::kFailed, failed, refusal};
    auto fail = [&](std::string text) { return PostResult{Delivery::kFailed, failed + 1, text}; };
    auto reply = peer().RoundTrip(request);
    if (!reply) {
      log_.Error("notifireTo", {{"err", reply.error()}});
      return fail(reply.error().text());
    }
    if (reply->status < 200 || reply->status > 299) {
      return fail(fmt::format("code[{}] err[{}]", reply->status, Quoted(reply->body)));
    }
    auto statuses = DecodeAnswer(reply->body);
    if (!statuses) {
      return fail(fmt::format("code[{}] err[{}]", reply->status, statuses.error().text()));
    }
    refusal.clear();
    for (const auto* status : EntriesFor(*statuses, notification_id)) {
      if (status->StatusCode == 0) continue;
      refusal = fmt::format("codeObj[{}] err[{}]", status->StatusCode, status->StatusString);
    }
    if (refusal.empty()) return {Delivery::kDelivered, failed, "OK"};
  }
  return {Delivery::kRefused, kTries, refusal};
}

Result<bool> Federation::MayPostAgain(SubscriberPost& post) const {
  SubscribeNotificationObject& n = post.pack.Notification;
  const ListKind* kind = FindListKind(n.InfoIDs);
  if (!kind) return false;
  auto source = SourceOf(post.device_id);
  if (!source) return Unexpected(source.error());
  // A device deleted in the console has no sharing rows left: the announcement of its
  // deletion was recorded only for the upper platforms it was shared with then.
  if (kind->info_ids == "DeviceList" && n.ExecuteOperation == kDeviceDeleted &&
      !source->restriction && !registry_.DeviceName(post.device_id)) {
    source->shared_with.emplace({post.pack.UpID});
  }
  const Access access = ListAccess(*kind, *source, post.pack.UpID, shares_);
  if (access == Access::kSharedEntries && n.DeviceStatusList) {
    n.DeviceStatusList = SharedStatuses(*n.DeviceStatusList, post.pack.UpID, shares_);
  }
  return access != Access::kNothing;
}

PostResult Federation::SendPost(SubscriberPost& post) {
  SubscribeNotificationObject& sent = post.pack.Notification;
  // Also for records written before device passwords were emptied.
  EmptyDevicePasswords(sent);
  if (post.from_record) {
    // What its upper platform may receive is judged again: the sharing may have changed since
    // the record was written, or the record may predate the rule.
    auto may = MayPostAgain(post);
    if (!may) return {Delivery::kFailed, 0, may.error().text()};
    if (!*may) return {Delivery::kRefused, 0, std::string(kNotShared)};
    // The record holds file paths; the subscriber gets the images as the first post had them.
    VisitImages(sent, [this](auto& image) {
      images_.ForPost(image.Data, image.StoragePath, image.ImageID);
    });
  }
  log_.Debug("发出订阅通知", {{"notificationID", sent.NotificationID},
                              {"subscribeID", sent.SubscribeID},
                              {"number", static_cast<int64_t>(post.number)},
                              {"receiveAddr", post.pack.ReceiveAddr}});
  SubscribeNotificationList body;
  body.SubscribeNotificationListObject.PageRecordNum = 1;
  body.SubscribeNotificationListObject.TotalNum = 1;
  body.SubscribeNotificationListObject.SubscribeNotificationObject.push_back(std::move(sent));
  return NotifireTo(post.pack.ReceiveAddr, body);
}

bool Federation::Linked(std::string_view up_id) const {
  const auto link = cascades_.Load(up_id);
  return link && link->Registered.load();
}

Result<std::optional<std::vector<SubscriberPost>>> Federation::ReadPending(
    const std::string& address, int64_t after_id, size_t limit) {
  std::vector<std::shared_ptr<SubscribeInfo>> drained;
  subscribes_.Range([&](const std::string&, const std::shared_ptr<SubscribeInfo>& s) {
    if (s->Ext.ReceiveAddr == address && Linked(s->FormID)) drained.push_back(s);
    return true;
  });
  if (drained.empty()) return std::optional<std::vector<SubscriberPost>>();
  std::vector<NotificationRecord> rows;
  for (const auto& s : drained) {
    auto found =
        store_->FindPendingNotificationRecords(s->ID, after_id, static_cast<int64_t>(limit));
    if (!found) {
      log_.Error("FindPendingNotificationRecords", {{"err", found.error()}});
      return Unexpected(found.error());
    }
    std::move(found->begin(), found->end(), std::back_inserter(rows));
  }
  // Each subscription's rows come oldest first; of them all, the oldest `limit` make the page.
  std::sort(rows.begin(), rows.end(),
            [](const NotificationRecord& a, const NotificationRecord& b) { return a.ID < b.ID; });
  if (rows.size() > limit) rows.resize(limit);
  std::vector<SubscriberPost> posts(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    NotificationRecord& row = rows[i];
    SubscriberPost& post = posts[i];
    post.pack.Notification = std::move(row.Ext);
    post.pack.ReceiveAddr = address;
    post.pack.UpID = std::move(row.UpID);
    post.device_id = std::move(row.DeviceID);
    post.device_name = std::move(row.DeviceName);
    post.number = 1;
    post.record_id = row.ID;
    post.from_record = true;
  }
  return std::optional<std::vector<SubscriberPost>>(std::move(posts));
}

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
  // The record keeps file paths where the post carries image data. Records are values once
  // stored (the store encodes them, readers get their own), so the records of one
  // notification may share the one form of its unchanged objects. Things and scenes: every
  // copy holds its own.
  auto keep_path = [this](auto& image) { images_.ForRecord(image.Data, image.StoragePath); };
  if (post.recorded_objects) {
    if (const auto form = post.recorded_objects->Get()) ShareObjectList(*form, record.Ext);
    VisitInPlaceImages(record.Ext, keep_path);
    return record;
  }
  OwnObjects(record.Ext);
  VisitImages(record.Ext, keep_path);
  return record;
}

void Federation::WriteRecords(RecordWriter::Batch& batch) {
  if (!batch.inserted.empty()) {
    std::vector<NotificationRecord> records;
    records.reserve(batch.inserted.size());
    for (auto& post : batch.inserted) {
      records.push_back(RecordOf(post, post.pack.Notification));
      records.back().Pending = true;
      post.recorded_objects.reset();  // the record has them; the post needs them no more
    }
    if (!store_->AddNotificationRecords(records)) {
      // Each record the batch did not store gets a try of its own, so that one bad record
      // loses only itself.
      for (auto& record : records) {
        if (record.ID != 0) continue;
        if (auto added = store_->AddNotificationRecord(record); !added) {
          log_.Error("AddNotificationRecord", {{"err", added.error()}});
        }
      }
    }
    for (size_t i = 0; i < records.size(); ++i) batch.inserted[i].record_id = records[i].ID;
  }
  if (!batch.settled.empty()) {
    const std::string now = timeutil::Time(Now()).Format();
    std::vector<NotificationOutcome> outcomes;
    outcomes.reserve(batch.settled.size());
    for (const auto& s : batch.settled) {
      const bool delivered = s.result.delivery == Delivery::kDelivered;
      outcomes.push_back({.id = s.record_id,
                          .failed_tries = s.result.failed_tries,
                          .result = s.result.result,
                          .pending = s.result.delivery == Delivery::kFailed,
                          .delivered_at = delivered ? now : ""});
    }
    if (store_->SettleNotificationRecords(outcomes)) return;
    // One at a time, so that one outcome the store refuses loses only itself.
    for (const auto& outcome : outcomes) {
      if (auto settled = store_->SettleNotificationRecords({outcome}); !settled) {
        log_.Error("SettleNotificationRecords", {{"err", settled.error()}});
      }
    }
  }
}

}  // namespace morvane::gat1400
