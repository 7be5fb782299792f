// Subscriptions belong to the platform that placed them: an upper platform lists, replaces
// and deletes only its own; the console sees and changes all of them.
#include <utility>

#include "internal/core/gat1400/federation/federation.h"
#include "pkg/orm/errors.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

ResponseStatusObject Refusal(const std::string& id, std::string_view text, std::string url,
                             std::chrono::system_clock::time_point now) {
  ResponseStatusObject status;
  status.Id = id;
  status.RequestURL = std::move(url);
  status.StatusCode = 1;
  status.StatusString = std::string(text);
  status.LocalTime = timeutil::FormatCompact(now);
  return status;
}

}  // namespace

Result<bool> Federation::MayChange(const std::string& sender, const std::string& id) {
  if (sender.empty()) return true;
  auto row = store_->GetSubscribeByID(id);
  if (!row) {
    if (orm::IsErrRecordNotFound(row.error())) return true;
    return Unexpected(row.error());
  }
  return row->FormID == sender;
}

ResponseStatusListOutput Federation::PlaceSubscribes(const SubscribeObjects& list,
                                                     const std::string& sender) {
  ResponseStatusListOutput out;
  auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  SubscribeObjects accepted;
  for (const auto& object : list) {
    auto may = MayChange(sender, object.SubscribeID);
    if (!may || !*may) {
      if (!may) log_.Error("GetSubscribeByID", {{"err", may.error()}});
      const std::string text = may ? std::string(kMsgNotOwner) : web::ErrStore.Message();
      statuses.push_back(Refusal(object.SubscribeID, text, object.ReceiveAddr, Now()));
      continue;
    }
    auto saved = Subscribes({object}, sender);
    for (auto& status : saved.ResponseStatusListObject.ResponseStatusObject) {
      statuses.push_back(std::move(status));
    }
    accepted.push_back(object);
  }
  if (auto active = UpdateSubscribes(sender, accepted); !active) {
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
  ResponseStatusObjects out;
  for (const auto& id : ids) {
    auto may = MayChange(sender, id);
    if (may && *may) {
      auto deleted = DelSubscribes({id});
      for (auto& status : deleted) out.push_back(std::move(status));
      continue;
    }
    if (!may) log_.Error("GetSubscribeByID", {{"err", may.error()}});
    const std::string text = may ? std::string(kMsgNotOwner) : web::ErrStore.Message();
    out.push_back(Refusal(id, text, "", Now()));
  }
  return out;
}

}  // namespace morvane::gat1400
