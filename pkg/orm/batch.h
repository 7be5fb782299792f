// Writes over many rows, as statements of bounded size.
//
// A statement's cost to prepare grows faster than the number of its bound values (thousands
// of them cost seconds), and one statement that writes thousands of rows holds its
// connection, which on SQLite every writer of the process waits for, as long as it runs. Work
// over many rows therefore runs as several statements of at most kMaxBatchRows rows each,
// every one committed on its own so that other writers take their turn in between. Each
// statement is one of a few fixed sizes (full batches, then the rest in falling powers of
// two), so a connection prepares each form once and reuses it whatever the input's length.
//
//   auto st = orm::ForEachBatch(rows.size(), [&](size_t begin, size_t count) {
//     orm::SqlBuilder b = orm::InsertRowsSql<Device>(std::span(rows).subspan(begin, count));
//     b.Append(" ON CONFLICT (\"id\") DO NOTHING");
//     return ...run b...;
//   });
//
// Thread-safety: pure functions; the callback runs on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "pkg/errors/error.h"
#include "pkg/orm/columns.h"
#include "pkg/orm/model.h"
#include "pkg/orm/statement.h"

namespace morvane::orm {

// The most rows one statement writes; a power of two.
inline constexpr size_t kMaxBatchRows = 64;

// Calls fn(begin, count) over the rows [0, n) in order: batches of kMaxBatchRows, then the
// rest in batches of falling powers of two. Stops at the first failure and returns it; the
// batches before it stay done.
Status ForEachBatch(size_t n, const std::function<Status(size_t begin, size_t count)>& fn);

// INSERT INTO t (every column) VALUES (...), (...), ...: every value as the record holds it
// (zero values included, nothing stamped). The caller appends what follows (ON CONFLICT,
// RETURNING).
template <Tabler T>
SqlBuilder InsertRowsSql(std::span<const T> rows) {
  const auto& cols = Columns<T>().list;
  SqlBuilder b;
  b.Append("INSERT INTO ").Ident(T::kTable).Append(" (");
  for (size_t i = 0; i < cols.size(); ++i) b.Append(i ? ", " : "").Ident(cols[i].name);
  b.Append(") VALUES ");
  for (size_t r = 0; r < rows.size(); ++r) {
    b.Append(r ? ", (" : "(");
    for (size_t i = 0; i < cols.size(); ++i) b.Append(i ? ", " : "").Param(cols[i].get(rows[r]));
    b.Append(")");
  }
  return b;
}

}  // namespace morvane::orm
