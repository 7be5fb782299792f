// GET "/VIID/APSs": the standard's collection-system list, for the console and upper platforms.
//
// Thread-safety: the handler record is built once at set-up and then only read.
#pragma once

#include <memory>

#include "internal/core/aps/aps.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class APS {
 public:
  explicit APS(const aps::Core& core) : core_(core) {}

  // Query "id" and the standard's paging; 200 with {"APSListObject": {"APSObject": [...],
  // "TotalNum": n}}, every system offline ("2"), since no collection system keeps a link
  // with this server. A store failure answers the plain error reply.
  void findAPSs(web::Context& c) const;

 private:
  const aps::Core& core_;
};

// GET "/VIID/APSs" behind `admission`.
void RegisterAPSRoutes(web::RouterGroup& engine, std::shared_ptr<const APS> h,
                       const web::HandlerFunc& admission);

}  // namespace morvane::api
