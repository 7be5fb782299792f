// Binding the console's device query (paging, ApeID, value, ids, UpID) from a query string;
// shared by the device list and the device export.
//
// Request-local; call on the request's thread.
#pragma once

#include "internal/core/device/core.h"
#include "pkg/errors/error.h"
#include "pkg/web/context.h"

namespace morvane::api {

// The device query of the request; fails with the paging binder's error.
Result<device::FindInput> BindFindInput(const web::Context& c);

}  // namespace morvane::api
