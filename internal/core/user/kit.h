// The result types of the user core: values or the web kit's client-facing errors.
//
// Plain value types; thread-compatible.
#pragma once

#include <tl/expected.hpp>

#include "pkg/web/error.h"

namespace morvane::user {

template <class T>
using KitResult = tl::expected<T, web::Error>;
using KitStatus = tl::expected<void, web::Error>;

inline tl::unexpected<web::Error> Fail(web::Error err) {
  return tl::unexpected<web::Error>(std::move(err));
}

}  // namespace morvane::user
