// The check of the object IDs of an upload, entry by entry, before the list reaches the view
// library: an ID that is empty, longer than kMaxObjectID bytes (far beyond the 48 digits of a
// standard ID, so that real devices' own schemes still pass) or holding a control character
// cannot name a stored object, and its entry alone is refused; the rest of the list goes on.
//
// Pure functions over the request's own list; thread-compatible.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/gat1400/records/status.h"

namespace morvane::api {

inline constexpr size_t kMaxObjectID = 128;

// Whether `id` can name a stored object.
bool ValidObjectID(std::string_view id);

// The refusal of the entry whose ID is `id`: StatusCode 1, the bad-request text, the ID cut to
// kMaxObjectID bytes.
gat1400::ResponseStatusObject RefusedIDEntry(std::string_view id,
                                             std::chrono::system_clock::time_point now);

// Puts the entries of the objects that were taken (`taken`, in order) and of those refused
// (`refused`, each with its position in the list as uploaded) back into upload order.
gat1400::ResponseStatusObjects MergeEntries(
    gat1400::ResponseStatusObjects taken,
    std::vector<std::pair<size_t, gat1400::ResponseStatusObject>> refused);

namespace internal {
template <class T, class IdOf>
const std::string* IdOfItem(const std::shared_ptr<T>& item, IdOf& id_of) {
  return item ? &id_of(*item) : nullptr;
}
template <class T, class IdOf>
const std::string* IdOfItem(const T& item, IdOf& id_of) {
  return &id_of(item);
}
}  // namespace internal

// Removes the objects of `items` with an invalid ID (`id_of` reads it) and returns their
// refusals with their positions. Null entries stay: the view library answers them itself.
template <class Items, class IdOf>
std::vector<std::pair<size_t, gat1400::ResponseStatusObject>> TakeOutInvalidIDs(
    Items& items, IdOf id_of, std::chrono::system_clock::time_point now) {
  std::vector<std::pair<size_t, gat1400::ResponseStatusObject>> refused;
  Items kept;
  kept.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string* id = internal::IdOfItem(items[i], id_of);
    if (id && !ValidObjectID(*id)) {
      refused.emplace_back(i, RefusedIDEntry(*id, now));
    } else {
      kept.push_back(std::move(items[i]));
    }
  }
  items = std::move(kept);
  return refused;
}

}  // namespace morvane::api
