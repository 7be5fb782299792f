// Subscriptions belong to the party that placed them (ownership.h): an upper platform lists,
// replaces, cancels and deletes only its own, and so does the console placing subscriptions
// through /VIID/Subscribes; the console lists any platform's and may delete any received
// subscription. No one takes over an ID that another party holds, and a subscription sent
// down to a lower platform is never replaced or deleted here.
#include <utility>

#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/ownership.h"
#include "pkg/orm/errors.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

ResponseStatusObject StatusEntry(const std::string& id, int64_t code, std::string_view text,
                                 std::chrono::system_clock::time_point now) {
  ResponseStatusObject status;
  status.Id = id;
  status.StatusCode = code;
  status.StatusString = std::string(text);
  status.LocalTime = timeutil::FormatCompact(now);
  return status;
}

}  // namespace

ResponseStatusListOutput Federation::PlaceSubscribes(const SubscribeObjects& list,
                                                     const std::string& sender) {
  ResponseStatusListOutput out = Subscribes(list, sender);
  const auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  // Only what was saved as the sender's becomes active: an object refused, or one whose save
  // failed, may name another party's active subscription.
  SubscribeObjects saved;
  for (size_t i = 0; i < list.size() && i < statuses.size(); ++i) {
    if (statuses[i].StatusCode == 0) saved.push_back(list[i]);
  }
  if (saved.empty()) return out;
  if (auto active = UpdateSubscribes(sender, saved); !active) {
    log_.Error("UpdateSubscribes", {{"err", active.error()}});
  }
  return out;
}

web::KitResult<std::pair<SubscribeObjects, int64_t>> Federation::FindSubscribesAs(
    const std::string& sender, const std::string& up_id, const page::Filter& page) {
  return FindSubscribes(sender.empty() ? up_id : sender, page);
}

ResponseStatusObjects Federation::DelSubscribesAs(const std::string& sender,
                                                  const std::vector<std::string>& ids) {
  Subscribe deleter;
  deleter.IsUP = true;
  deleter.FormID = sender;
  ResponseStatusObjects out;
  for (const auto& id : ids) {
    auto stored = store_->GetSubscribeByID(id);
    if (!stored) {
      // An ID without a row is deleted already.
      if (orm::IsErrRecordNotFound(stored.error())) {
        out.push_back(StatusEntry(id, 0, "", Now()));
      } else {
        log_.Error("GetSubscribeByID", {{"err", stored.error()}});
        out.push_back(StatusEntry(id, 1, web::ErrStore.Message(), Now()));
      }
      continue;
    }
    if (!MayDeleteSubscribe(*stored, deleter)) {
      log_.Warn("DelSubscribes", {{"id", id}, {"err", kMsgNotOwner}});
      out.push_back(StatusEntry(id, 1, kMsgNotOwner, Now()));
      continue;
    }
    // Only the row as read goes: one that another party stored under the ID meanwhile stays.
    auto deleted = store_->DelSubscribeOwned(*stored);
    if (!deleted) {
      log_.Error("DispositionNotifications", {{"err", deleted.error()}});
      out.push_back(StatusEntry(id, 1, "", Now()));
      continue;
    }
    if (*deleted > 0) subscribes_.Delete(id);
    out.push_back(StatusEntry(id, 0, "", Now()));
  }
  return out;
}

}  // namespace morvane::gat1400
