/*
 * Turns the process's descriptor limit into a bound on connections: one function lifts the soft
 * limit to the hard one, the other computes a cap from the soft limit it is passed.
 */
#include "pkg/server/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvane::server {

size_t EffectiveConnectionCap(size_t setting, uint64_t soft_limit) {
  const uint64_t reserve = std::max(kDescriptorReserve, soft_limit / 4);
  // The comparison keeps the unsigned subtraction from wrapping: a soft limit of 100 has a reserve
  // of 128, so room is 1; 1024 reserves 256 and leaves 768.
  const uint64_t room = soft_limit > reserve ? soft_limit - reserve : 1;
  return static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(setting, room)));
}

Result<DescriptorLimit> RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return Errorf("getrlimit(RLIMIT_NOFILE): {}", std::strerror(errno));
  }
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      return Errorf("setrlimit(RLIMIT_NOFILE, {}): {}", static_cast<uint64_t>(limit.rlim_max),
                    std::strerror(errno));
    }
    limit = raised;
  }
  return DescriptorLimit{static_cast<uint64_t>(limit.rlim_cur),
                         static_cast<uint64_t>(limit.rlim_max)};
}

}  // namespace morvane::server
