// Lower platforms: registration, keepalive and unregistration, with the two columns of their
// row that follow them (remote_ip after a registration, heartbeat_at after a keepalive).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/gat1400/registry/registry.h"
#include "pkg/orm/errors.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {

// The steps run from the row to the entry: read the row, write the address, then publish the
// entry. Either failure returns before the table is touched, so a platform registered earlier
// keeps its old entry.
web::KitStatus Registry::RegisterPlatform(std::string_view id, std::string_view remote_ip) {
  auto row = store_->GetPlatformByID(id);
  if (!row) {
    return web::KitFailure(
        web::ErrNotFound.Msg(std::string(kMsgPlatformNotFound))
            .With({"err[%s]:=c.store.GetPlatformByID(%s))", row.error().text(), id}));
  }
  // Only `RemoteIP` is filled in; the column list limits the update to `remote_ip`, so the empty
  // members are not meant for the row.
  SubPlatform address;
  address.RemoteIP = std::string(remote_ip);
  if (auto st = store_->UpdatesPlatform(address, id, {"remote_ip"}); !st) {
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.store.Updates(&Device{{RegisterAt: orm.Now()}}, deviceID[{}], register_at)",
        st.error().text(), id));
  }
  // Filled in completely before it is stored, so no reader finds a platform with a heartbeat of 0
  // or without its upper platforms.
  auto entry = std::make_shared<PlatformInfo>();
  const int64_t now = NowUnix();
  entry->LastHeartbeatAt.store(now);
  entry->LastRegisteredAt.store(now);
  entry->CascadeIDs.Store(row->CascadeIDs);
  platforms_.Store(std::string(id), std::move(entry));
  return {};
}

web::KitStatus Registry::KeepalivePlatform(std::string_view id) {
  SubPlatform beat;
  beat.HeartbeatAt = timeutil::FormatDateTime(clock_());
  if (auto st = store_->UpdatesPlatform(beat, id, {"heartbeat_at"}); !st) {
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.store.UpdatesPlatform(&SubPlatform{{}})", st.error().text()));
  }
  // A row without an entry gains none here, so such a platform is not alive until it registers.
  if (auto entry = platforms_.Load(id)) entry->LastHeartbeatAt.store(NowUnix());
  return {};
}

void Registry::UnRegisterPlatform(std::string_view id) { platforms_.Delete(id); }

std::optional<std::vector<std::string>> Registry::PlatformCascadeIDs(std::string_view id) const {
  if (auto entry = platforms_.Load(id)) return entry->CascadeIDs.Load();
  return std::nullopt;
}

// Keeps three outcomes apart: a row gives its list, which may be empty, a missing row gives a
// successful nullopt, and any other store error is passed on.
Result<std::optional<std::vector<std::string>>> Registry::StoredPlatformCascadeIDs(
    std::string_view id) const {
  auto row = store_->GetPlatformByID(id);
  if (row) return std::optional<std::vector<std::string>>(std::move(row->CascadeIDs));
  if (orm::IsErrRecordNotFound(row.error())) return std::optional<std::vector<std::string>>();
  return Unexpected(row.error());
}

// Changes the entry alone. The next registration takes the list from the row again, so a lasting
// change must be in the row as well.
bool Registry::SetPlatformCascadeIDs(std::string_view id, std::vector<std::string> cascade_ids) {
  auto entry = platforms_.Load(id);
  if (!entry) return false;
  entry->CascadeIDs.Store(std::move(cascade_ids));
  return true;
}

std::optional<PlatformLinkState> Registry::PlatformLink(std::string_view id) const {
  auto entry = platforms_.Load(id);
  if (!entry) return std::nullopt;
  return PlatformLinkState{entry->LastHeartbeatAt.load(), entry->LastRegisteredAt.load()};
}

}  // namespace morvane::gat1400
