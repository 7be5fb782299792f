// What the view library's three store interfaces (registry/storer.h, objects/storer.h,
// federation/storer.h) share: the rules every store operation follows and the types their
// signatures use.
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
//   - a row that does not read as its record (written by another program or an older
//     version) never fails a read: one whose JSON reads with numbers held as text or the
//     cameras' quirks is read so, one that does not read even so is left out of the rows
//     found (and counted still), each logged once (pkg/orm/odd_rows.h); a row read by its ID
//     that does not read is the read's error;
//   - saving replaces every column of the row with the same `id`, or inserts it (what a
//     sender uploaded replaces only a row of the same owner, objects/storer.h);
//   - every update also sets `updated_at` to the current time.
//
// Thread-safety: implementations are called from every request task, worker and scheduled
// task at once and must be thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

// How the save of what a sender uploaded went.
enum class Saved {
  kWritten,     // inserted, or the stored row of the same owner replaced
  kOtherOwner,  // the ID is stored for another owner; nothing was changed
};

// How the save of an uploaded object went, with the stored row of the same owner that it
// replaced (nullopt when it inserted the row or kept another owner's): the files that row
// recorded and the new one does not are the caller's to remove.
template <class Row>
struct SavedOver {
  Saved saved = Saved::kWritten;
  std::optional<Row> replaced;

  friend bool operator==(const SavedOver& s, Saved v) { return s.saved == v; }
};

// The types of the store interfaces' signatures, one base of each interface.
struct StoreTypes {
  using Filter = page::Filter;
  using PagerFilter = page::PagerFilter;
  using Duration = std::chrono::nanoseconds;
};

}  // namespace morvane::gat1400
