// Registration, keepalive and unregistration of lower platforms: their run-time entries in the
// table `Platform` and the two columns of their row that follow them (remote_ip after a
// registration, heartbeat_at after a keepalive).
//
// The registration endpoint calls PlatformRegister only after the platform passed the digest
// check; admission then lets the platform in while its entry is at most 90 seconds old.
//
// Thread-safety: any thread. The store is thread-safe, an entry is replaced by one store into
// the table, and the changing fields of an entry are atomic.
#pragma once

#include <string_view>

#include "internal/core/gat1400/core.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

// Message of a registering lower platform that has no row.
inline constexpr std::string_view kMsgPlatformNotFound = "子视图平台未找到";

// Reads the row of `id` (any failure, a missing row included: ErrNotFound "子视图平台未找到"),
// stores `remote_ip` as the row's address (failure: ErrStore) and replaces the run-time entry
// with a fresh one: registered and alive now, forwarding to the row's upper platforms.
web::KitStatus PlatformRegister(Core& core, std::string_view id, std::string_view remote_ip);

// Writes the local time now ("2006-01-02 15:04:05") as the row's heartbeat_at; a missing row
// is no failure, a store failure is ErrStore. The run-time entry is left to the caller.
web::KitStatus PlatformHeartbeat(Core& core, std::string_view id);

// Drops the run-time entry of `id`, if any.
void PlatformUnRegister(Core& core, std::string_view id);

}  // namespace morvane::gat1400
