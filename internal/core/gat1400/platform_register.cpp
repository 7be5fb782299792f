/*
 * Keeps a lower platform's stored row and its run-time entry in step. Registration reads the row,
 * writes the address and only then replaces the entry, so a failure at either store call leaves
 * the previous entry as it was.
 */
#include "internal/core/gat1400/platform_register.h"

#include <string>
#include <vector>

#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {

web::KitStatus PlatformRegister(Core& core, std::string_view id, std::string_view remote_ip) {
  auto row = core.storer().GetPlatformByID(id);
  if (!row) {
    return web::KitFailure(
        web::ErrNotFound.Msg(std::string(kMsgPlatformNotFound))
            .With({"err[%s]:=c.store.GetPlatformByID(%s))", row.error().text(), id}));
  }
  // Only the column named in the call is meant to change; the other fields of this row are blank.
  SubPlatform address;
  address.RemoteIP = std::string(remote_ip);
  if (auto st = core.storer().UpdatesPlatform(address, id, {"remote_ip"}); !st) {
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.store.Updates(&Device{{RegisterAt: orm.Now()}}, deviceID[{}], register_at)",
        st.error().text(), id));
  }
  // The entry is filled before it enters the table, so no reader finds it with unset times or
  // without its upper platforms.
  auto entry = std::make_shared<PlatformInfo>();
  const int64_t now = core.NowUnix();
  entry->LastHeartbeatAt.store(now);
  entry->LastRegisteredAt.store(now);
  entry->CascadeIDs.Store(row->CascadeIDs);
  core.Platform.Store(std::string(id), std::move(entry));
  return {};
}

web::KitStatus PlatformHeartbeat(Core& core, std::string_view id) {
  SubPlatform beat;
  beat.HeartbeatAt = timeutil::FormatDateTime(core.Now());
  if (auto st = core.storer().UpdatesPlatform(beat, id, {"heartbeat_at"}); !st) {
    return web::KitFailure(web::ErrStore.Withf(
        "err[{}] := c.store.UpdatesPlatform(&SubPlatform{{}})", st.error().text()));
  }
  return {};
}

void PlatformUnRegister(Core& core, std::string_view id) { core.Platform.Delete(id); }

}  // namespace morvane::gat1400
