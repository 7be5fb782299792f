/*
 * Answers the collection-system query by passing it to the store and moving the `Ext` object out
 * of each row returned. The total counts all matching rows, so it can exceed the number of
 * objects.
 */
#include "internal/core/aps/aps.h"

#include "pkg/logger/logger.h"

namespace morvane::aps {

Result<std::pair<APSObjects, int64_t>> Core::FindAPS(std::string_view id,
                                                     const page::Filter& filter) const {
  std::vector<APS> rows;
  auto total = storer_->FindAPS(rows, {std::string(id), filter});
  if (!total) {
    log_.Error("FindAPS", {{"err", total.error()}});
    return Unexpected(total.error());
  }
  APSObjects objects;
  objects.reserve(rows.size());
  for (auto& row : rows) objects.push_back(std::move(row.Ext));
  return std::make_pair(std::move(objects), *total);
}

}  // namespace morvane::aps
