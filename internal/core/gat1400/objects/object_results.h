// The status entries that answer the objects of the view library's list operations.
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "internal/core/gat1400/records/status.h"

namespace morvane::gat1400 {

// A status entry for object `id` made at `now`: StatusCode 0, RequestURL and StatusString
// empty, LocalTime the 14-digit local time.
ResponseStatusObject NewStatusEntry(std::string id, std::chrono::system_clock::time_point now);

// The entries under their list key, as every list operation answers them.
ResponseStatusListOutput StatusList(ResponseStatusObjects entries);

// Leaves in `items` only the objects whose entry (same position) says they were stored: an
// object refused, such as one whose ID another sender holds, is not the sender's to forward.
template <class Items>
void KeepStored(Items& items, const ResponseStatusObjects& entries) {
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i < entries.size() && entries[i].StatusCode == 0) {
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
  }
  items.resize(kept);
}

}  // namespace morvane::gat1400
