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

// Raises the soft limit of open descriptors to the hard limit. Returns both limits as they are
// afterwards, or the system's error when they cannot be read or set.
Result<DescriptorLimit> RaiseDescriptorLimit();

}  // namespace morvane::server
