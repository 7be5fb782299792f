// The process's limit of open descriptors, which bounds how many connections the server can
// hold at once.
//
// Thread-safety: call once at start-up, before threads open descriptors.
#pragma once

#include <cstdint>

#include "pkg/errors/error.h"

namespace morvane::server {

struct DescriptorLimit {
  uint64_t soft = 0;
  uint64_t hard = 0;
};

// Descriptors kept apart from connections, for the database, files being written or sent,
// outgoing calls and logs: a quarter of the soft limit, and at least this many.
inline constexpr uint64_t kDescriptorReserve = 128;

// The cap on open connections that leaves the reserve free: `setting`, or the soft limit less
// the reserve when that is smaller, and at least 1.
size_t EffectiveConnectionCap(size_t setting, uint64_t soft_limit);

// Raises the soft limit of open descriptors to the hard limit. Returns both limits as they are
// afterwards, or the system's error when they cannot be read or set.
Result<DescriptorLimit> RaiseDescriptorLimit();

}  // namespace morvane::server
