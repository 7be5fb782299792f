/*
 * Binds paging first and returns its error at once, so the other parameters are copied as plain
 * text only after paging succeeds.
 */
#include "internal/api/device_query.h"

#include "pkg/web/pager.h"

namespace morvane::api {

Result<device::FindInput> BindFindInput(const web::Context& c) {
  auto filter = web::BindFilter(c);
  if (!filter) return Unexpected(filter.error());
  device::FindInput in;
  in.Filter = *filter;
  in.ApeID = c.Query("ApeID");
  in.Value = c.Query("value");
  in.IDs = c.Query("ids");
  in.UpID = c.Query("UpID");
  return in;
}

}  // namespace morvane::api
