// The result types of the user core: values or the web kit's client-facing errors.
//
// Plain value types; thread-compatible.
#pragma once

#include <tl/expected.hpp>

#include "pkg/web/error.h"

namespace morvane::user {

using web::KitResult;
using web::KitStatus;

inline tl::unexpected<web::Error> Fail(web::Error err) { return web::KitFailure(std::move(err)); }

}  // namespace morvane::user
