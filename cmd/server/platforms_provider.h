// The provider of the lower-platform area: its store over the shared handle, the client that
// talks to lower platforms, and the operations over the view library's registry, image store
// and forwarding queue.
//
// Thread-safety: runs once on the start-up thread.
#pragma once

#include <memory>

#include "internal/config/config.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/platforms/lower_platforms.h"
#include "pkg/orm/db.h"

namespace morvane::app {

// The view library's tables must exist already (NewGAT1400Core creates them). The operations
// use `view`'s registry and image store and put synced device lists on its Transponder
// queue; `view` must outlive them. Requests to lower platforms time out after 5 seconds and
// read at most kMaxPlatformReplyBytes of a reply.
std::shared_ptr<gat1400::LowerPlatforms> NewLowerPlatforms(std::shared_ptr<orm::DB> db,
                                                           gat1400::Core& view,
                                                           const config::Bootstrap& config);

}  // namespace morvane::app
