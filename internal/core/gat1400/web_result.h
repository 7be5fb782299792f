// Results of Core operations that fail with one of the web kit's error kinds (ErrStore with
// a detail naming the failed operation, ...), which handlers send as they are.
#pragma once

#include <tl/expected.hpp>

#include "pkg/web/error.h"

namespace morvane::gat1400 {

template <class T>
using WebResult = tl::expected<T, web::Error>;
using WebStatus = tl::expected<void, web::Error>;

}  // namespace morvane::gat1400
