// The status entries that answer the objects of the view library's list operations.
//
// Plain values and a pure function; thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "internal/core/gat1400/records/status.h"

namespace morvane::gat1400 {

// A status entry for object `id` made at `now`: StatusCode 0, RequestURL and StatusString
// empty, LocalTime the 14-digit local time.
ResponseStatusObject NewStatusEntry(std::string id, std::chrono::system_clock::time_point now);

// The entries under their list key, as every list operation answers them.
ResponseStatusListOutput StatusList(ResponseStatusObjects entries);

}  // namespace morvane::gat1400
