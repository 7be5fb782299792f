/*
 * Takes over the stores, clock and logger that the operations share.
 */
#include "internal/core/gat1400/objects/objects.h"

#include <algorithm>

namespace morvane::gat1400 {

// The batch size is raised to at least 1: 0 becomes 1, 500 stays.
Objects::Objects(std::shared_ptr<ObjectStorer> store, std::shared_ptr<Filer> filer, Clock clock,
                 logger::Logger log, int64_t retention_batch)
    : store_(std::move(store)),
      filer_(std::move(filer)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      retention_batch_(std::max<int64_t>(1, retention_batch)) {}

}  // namespace morvane::gat1400
