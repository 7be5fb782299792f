// The registry's store interface: the rows of the lower platforms.
//
// The store holds no rules. Each operation is one query (or one transaction) and returns the
// database error unchanged; the cores turn errors into the web kit's kinds. Conventions of
// every operation:
//   - a text filter of a query input is applied only when the text is not empty, unless the
//     operation says otherwise; several filters are combined with AND;
//   - a paged find counts the matching rows first: a failed count returns the error, a count
//     of 0 returns 0 and leaves `rows` untouched; otherwise `rows` receives one page (the
//     standard's `Filter` or the console's `PagerFilter`) and the result is the count of all
//     matching rows;
//   - saving replaces every column of the row with the same `id`, or inserts it;
//   - every update also sets `updated_at` to the current time.
//
// Thread-safety: implementations are called from every request task, worker and scheduled
// task at once and must be thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/errors/error.h"
#include "pkg/timeutil/time.h"

// Paging values; a store implementation includes their headers.
namespace morvane::page {
struct Filter;
struct PagerFilter;
}  // namespace morvane::page

namespace morvane::gat1400 {

class RegistryStorer {
 public:
  using Filter = page::Filter;
  using PagerFilter = page::PagerFilter;
  using Duration = std::chrono::nanoseconds;

  virtual ~RegistryStorer() = default;

  // Inserts the row; an existing `id` fails with the duplicate-key error.
  virtual Status AddPlatform(const SubPlatform& row) = 0;

  // Deletes the lower platform `id` and reads the deleted row into `deleted`; no match leaves
  // `deleted` empty and is no error.
  virtual Status DelPlatformByID(SubPlatform& deleted, std::string_view id) = 0;

  // Lower platforms: id = ID, name LIKE %Name%, Status "online" (a keepalive within 300 s) or
  // "offline", Value (id = Value OR name LIKE %Value%). No order.
  virtual Result<int64_t> FindSubPlatform(std::vector<SubPlatform>& rows,
                                          const FindPlatformInput& in, const Filter& page) = 0;

  // The lower platform with this `id` or `user_name`; a missing row is the not-found error.
  virtual Result<SubPlatform> GetPlatformByID(std::string_view id) = 0;
  virtual Result<SubPlatform> GetPlatformByUserName(std::string_view user_name) = 0;

  // Sets name, password, realm, remote_port and description of the row with the record's id.
  virtual Status UpdatePlatform(const SubPlatform& row) = 0;

  // Sets the named columns of lower platform `id` from `row`; names that are no column
  // ("register_at") are skipped.
  virtual Status UpdatesPlatform(const SubPlatform& row, std::string_view id,
                                 const std::vector<std::string>& columns) = 0;

  // In one transaction: reads lower platform `id` into `row` (locking it where the database
  // can), calls `change` on it and saves the whole row. `change` must not call the store.
  virtual Status UpdatePlatformRestrictWithLock(
      SubPlatform& row, std::string_view id, const std::function<void(SubPlatform&)>& change) = 0;
};

}  // namespace morvane::gat1400
