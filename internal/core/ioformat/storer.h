// The store interface of the import history.
//
// The store holds no rules and returns database errors unchanged (a missing row is the
// not-found error of pkg/orm/errors.h).
//
// Thread-safety: implementations are called from request tasks and import runs at once and
// must be thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/core/ioformat/import_log.h"
#include "pkg/errors/error.h"

namespace morvane::ioformat {

class Storer {
 public:
  virtual ~Storer() = default;

  // The rows of `type` created in the last 180 days, newest (highest id) first: one page of
  // `limit` rows from `offset` into `out`, without per-row results, and the number of all of
  // them. With none, `out` is left as it was.
  virtual Result<int64_t> FindHistory(std::vector<ImportLogSummary>& out, std::string_view type,
                                      int64_t limit, int64_t offset) = 0;
  // The row of `id`, whole.
  virtual Status GetHistory(ImportLogs& out, int64_t id) = 0;
  // Inserts the row; its ID and creation time are written back.
  virtual Status InsertOne(ImportLogs& row) = 0;
};

}  // namespace morvane::ioformat
