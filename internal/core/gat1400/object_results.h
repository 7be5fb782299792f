// Results of the view library's object operations: the web kit's error kinds as the failure
// of a Core operation, and the status entry that answers one object.
//
// Plain values and a pure function; thread-safe.
#pragma once

#include <chrono>
#include <string>

#include <tl/expected.hpp>

#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/status.h"
#include "pkg/page/filter.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

// A Core operation that fails with one of the web kit's kinds (ErrStore, ...).
template <class T>
using WebResult = tl::expected<T, web::Error>;
using WebStatus = tl::expected<void, web::Error>;

// A status entry for object `id` made at `now`: StatusCode 0, RequestURL and StatusString
// empty, LocalTime the 14-digit local time.
ResponseStatusObject NewStatusEntry(std::string id, std::chrono::system_clock::time_point now);

// The entries under their list key, as every list operation answers them.
ResponseStatusListOutput StatusList(ResponseStatusObjects entries);

}  // namespace morvane::gat1400
