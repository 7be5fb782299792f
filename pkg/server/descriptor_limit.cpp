#include "pkg/server/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace morvane::server {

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
