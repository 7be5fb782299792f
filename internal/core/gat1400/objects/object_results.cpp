/*
 * Makes the status entry for one object and wraps a finished set of entries into the answer.
 */
#include "internal/core/gat1400/objects/object_results.h"

#include <utility>

#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {

ResponseStatusObject NewStatusEntry(std::string id, std::chrono::system_clock::time_point now) {
  ResponseStatusObject entry;
  entry.Id = std::move(id);
  entry.LocalTime = timeutil::FormatCompact(now);
  return entry;
}

ResponseStatusListOutput StatusList(ResponseStatusObjects entries) {
  ResponseStatusListOutput out;
  // Moving keeps the entries' order, and KeepStored matches entries to items by position.
  out.ResponseStatusListObject.ResponseStatusObject = std::move(entries);
  return out;
}

}  // namespace morvane::gat1400
