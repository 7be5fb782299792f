/*
 * Answers the collection-system query: the request is bound to a filter, the core returns one page
 * with the total, and both go into the standard's envelope. The route's closure shares ownership
 * of the handler record, keeping it alive while the engine holds the route.
 */
#include "internal/api/aps_handlers.h"

#include "pkg/web/bind.h"
#include "pkg/web/reply.h"

namespace morvane::api {

void APS::findAPSs(web::Context& c) const {
  auto filter = web::BindFilter(c);
  if (!filter) return web::Fail(c, web::ErrBadRequest.With({filter.error().text()}));
  auto found = core_.FindAPS(c.Query("id"), *filter);
  if (!found) return web::Fail(c, found.error());
  aps::APSList out;
  out.APSListObject.APSObject = std::move(found->first);
  out.APSListObject.TotalNum = found->second;
  for (auto& system : out.APSListObject.APSObject) system.IsOnline = "2";
  web::Success(c, out);
}

void RegisterAPSRoutes(web::RouterGroup& engine, std::shared_ptr<const APS> h,
                       const web::HandlerFunc& admission) {
  engine.GET("/VIID/APSs", admission, [h](web::Context& c) { h->findAPSs(c); });
}

}  // namespace morvane::api
