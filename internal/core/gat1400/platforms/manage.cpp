// The rows of lower platforms: creation, edit, the list with its link state, the guarded
// deletion, the two lookups and the restriction list.
#include <chrono>

#include "internal/core/device/link_online.h"
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "pkg/orm/errors.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400 {
namespace {

// Manages the rows of lower platforms through store_ and joins them with the link state that
// registry_ holds. Store errors are turned into web kit errors here, with a duplicate ID kept
// apart as a bad request. The list takes the online state from the link entry, not from the row.
// Deletion and restriction change the database first and the registry only after that succeeded,
// so a failed write leaves the link entry as it was.
constexpr std::string_view kSpace = " \t\n\v\f\r";

// Returns a view into `text`, so the caller's string must outlive it. Blank input gives an empty
// view; for " ab\t" begin is 1, the last non-blank is 2 and the length is 2 - 1 + 1 = 2.
std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// Unix seconds as local "2006-01-02 15:04:05".
std::string LocalTimeText(int64_t unix_seconds) {
  return timeutil::Time(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)))
      .Format();
}

// Used for both creation and edit. RemoteIP is not copied, so a caller's value is dropped;
// UserName is copied, but the store's update does not write it.
SubPlatform RowOf(const AddPlatformInput& in) {
  SubPlatform row;
  row.ID = in.PlatformID;
  row.Name = in.Name;
  row.UserName = in.UserName;
  row.Realm = in.Realm;
  row.Password = in.Password;
  row.Description = in.Description;
  row.RemotePort = in.RemotePort;
  return row;
}

}  // namespace

// Takes the registry's clock instead of the system's, so ages are measured on the clock the
// registry runs on and tests can move it.
int64_t LowerPlatforms::NowUnix() const {
  return std::chrono::duration_cast<std::chrono::seconds>(registry_.Now().time_since_epoch())
      .count();
}

// True only for a link entry that exists and is too old. A platform that never registered gives
// false, so callers have to check for a missing entry separately.
bool LowerPlatforms::LinkLost(std::string_view id) const {
  auto link = registry_.PlatformLink(id);
  return link && !device::LinkOnline(link->last_heartbeat_at, NowUnix());
}

web::KitStatus LowerPlatforms::AddPlatform(const AddPlatformInput& in) const {
  auto st = store_->AddPlatform(RowOf(in));
  if (st) return {};
  // A duplicate ID is the caller's mistake and gets its own message; other failures fall through
  // to ErrStore.
  if (orm::IsErrDuplicatedKey(st.error())) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgDuplicateID))
                               .Withf("err[{}] := c.store.AddPlatform(&SubPlatform{{}}) ID[{}]",
                                      st.error().text(), in.PlatformID));
  }
  return web::KitFailure(
      web::ErrStore.Withf("err:{},c.storer.AddPlatform(&SubPlatform{{}}", st.error().text()));
}

web::KitStatus LowerPlatforms::UpdatePlatform(const AddPlatformInput& in) const {
  if (auto st = store_->UpdatePlatform(RowOf(in)); !st) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.AddPlatform(&SubPlatform{{}}", st.error().text()));
  }
  return {};
}

web::KitResult<std::pair<std::vector<SubPlatform>, int64_t>> LowerPlatforms::FindSubPlatform(
    const FindPlatformInput& in, const page::Filter& page) const {
  std::vector<SubPlatform> rows;
  auto total = store_->FindSubPlatform(rows, in, page);
  if (!total) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.FindSubPlatform(&list, in)", total.error().text()));
  }
  // Read once, so that the whole page is judged at the same moment.
  const int64_t now = NowUnix();
  for (auto& row : rows) {
    // Cleared first, so a platform without a link entry is always shown offline. RegisterAt and
    // HeartbeatAt keep their stored values unless the link is online.
    row.IsOnline = false;
    auto link = registry_.PlatformLink(row.ID);
    if (link && device::LinkOnline(link->last_heartbeat_at, now)) {
      row.IsOnline = true;
      row.RegisterAt = LocalTimeText(link->last_registered_at);
      row.HeartbeatAt = LocalTimeText(link->last_heartbeat_at);
    }
  }
  return std::make_pair(std::move(rows), *total);
}

web::KitResult<SubPlatform> LowerPlatforms::DelSubPlatform(std::string_view id) const {
  // Counting and deleting happen in one store transaction. A refusal is not an error there: it
  // comes back as a non-zero count with nothing deleted, so the counts must be checked before
  // `deleted` is used.
  auto found = store_->DelPlatformIfUnused(id);
  if (!found) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.DelPlatformByID(id)", found.error().text()));
  }
  if (found->subscribes > 0) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgHasSubscribes)));
  }
  if (found->dispositions > 0) {
    return web::KitFailure(web::ErrBadRequest.Msg(std::string(kMsgHasDispositions)));
  }
  // Reached only when nothing blocked the deletion. It also runs for an unknown id, where
  // `deleted` is an empty row.
  registry_.UnRegisterPlatform(id);
  return std::move(found->deleted);
}

web::KitResult<SubPlatform> LowerPlatforms::GetPlatformByID(std::string_view id) const {
  auto row = store_->GetPlatformByID(id);
  if (!row) {
    return web::KitFailure(
        web::ErrStore.Withf("err:{},c.storer.GetPlatformByID(id)", row.error().text()));
  }
  return std::move(*row);
}

web::KitResult<SubPlatform> LowerPlatforms::GetPlatformByUserName(
    std::string_view user_name) const {
  auto row = store_->GetPlatformByUserName(user_name);
  if (!row) {
    return web::KitFailure(web::ErrStore.Withf("err:{},c.storer.GetPlatformByUserName[{}]",
                                               row.error().text(), user_name));
  }
  return std::move(*row);
}

web::KitStatus LowerPlatforms::UpdatePlatformRestrict(std::string_view id,
                                                      std::vector<std::string> cascade_ids) const {
  const std::string_view key = Trim(id);
  SubPlatform row;
  // The change copies the list instead of moving it, because the registry needs it again below.
  auto st = store_->UpdatePlatformRestrictWithLock(
      row, key, [&](SubPlatform& locked) { locked.CascadeIDs = cascade_ids; });
  if (!st) {
    return web::KitFailure(web::ErrStore.Withf(
        "err:{},c.storer.UpdatePlatformRestrict[{}, cascadeIDs]", st.error().text(), key));
  }
  // Uses the trimmed key, the same one the row was found by, so row and link entry get the same
  // list.
  registry_.SetPlatformCascadeIDs(key, std::move(cascade_ids));
  return {};
}

}  // namespace morvane::gat1400
