// Writing records: insert, upsert by primary key, update of named columns.
//
// Insert and Upsert set a zero created_at to now; Insert sets a zero updated_at to now,
// Upsert and UpdateColumns always set it to now. A zero auto-increment id is left to the
// database and the assigned id is written back into the record.
//
//   orm::Upsert(db, face);                       // the row with face.ID replaced or inserted
//   orm::UpdateColumns(db, platform, id, {"remote_ip"});  // updated_at set too
//
// Thread-safety: as the executor; the record belongs to the caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "pkg/orm/columns.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/model.h"
#include "pkg/orm/statement.h"

namespace morvane::orm {

namespace detail {

template <class T>
void StampTimes(T& record, bool always_updated) {
  const auto& cols = Columns<T>();
  const Time now = Time::Now();
  auto stamp = [&](int at, bool always) {
    if (at < 0) return;
    const ColumnDesc<T>& c = cols.list[at];
    if (always || c.get(record).null) (void)c.set(record, ColumnTraits<Time>::To(now));
  };
  stamp(cols.created_at, false);
  stamp(cols.updated_at, always_updated);
}

// True when the record's primary key is left for the database to assign.
template <class T>
bool DatabaseAssignsKey(const T& record) {
  const auto& cols = Columns<T>();
  if (cols.primary < 0) return false;
  const auto& pk = cols.list[cols.primary];
  if (!pk.auto_increment()) return false;
  const ColumnValue v = pk.get(record);
  return v.null || (v.kind == ColumnKind::kInt && v.i == 0);
}

// INSERT INTO t (columns) VALUES (values); the key column is left out when the database
// assigns it.
template <class T>
SqlBuilder InsertSql(const T& record, bool omit_key) {
  const auto& cols = Columns<T>();
  SqlBuilder b;
  b.Append("INSERT INTO ").Ident(T::kTable).Append(" (");
  bool first = true;
  for (size_t i = 0; i < cols.list.size(); ++i) {
    if (omit_key && static_cast<int>(i) == cols.primary) continue;
    b.Append(first ? "" : ", ").Ident(cols.list[i].name);
    first = false;
  }
  b.Append(") VALUES (");
  first = true;
  for (size_t i = 0; i < cols.list.size(); ++i) {
    if (omit_key && static_cast<int>(i) == cols.primary) continue;
    b.Append(first ? "" : ", ").Param(cols.list[i].get(record));
    first = false;
  }
  b.Append(")");
  return b;
}

// Runs an insert that ends in RETURNING the key, and writes the key back into the record.
template <class T>
Result<int64_t> RunReturningKey(Executor& exec, SqlBuilder b, T& record,
                                std::source_location where) {
  const auto& key = Columns<T>().list[Columns<T>().primary];
  b.Append(" RETURNING ").Ident(key.name);
  const ColumnKind kinds[] = {key.kind};
  return exec.Run(std::move(b).Build(where), kinds,
                  [&](std::span<const ColumnValue> row) { return key.set(record, row[0]); });
}

}  // namespace detail

// Inserts the record; a taken key or unique value fails with the duplicate-key error.
template <Tabler T>
Status Insert(Executor& exec, T& record,
              std::source_location where = std::source_location::current()) {
  detail::StampTimes(record, false);
  const bool assigned = detail::DatabaseAssignsKey(record);
  auto b = detail::InsertSql(record, assigned);
  auto rows = assigned ? detail::RunReturningKey(exec, std::move(b), record, where)
                       : exec.Run(std::move(b).Build(where), {}, {});
  if (!rows) return Unexpected(rows.error());
  return {};
}

// Writes the whole row keyed by its primary key: INSERT ... ON CONFLICT (key) DO UPDATE SET
// every other column (created_at included) ... RETURNING the key.
template <Tabler T>
Status Upsert(Executor& exec, T& record,
              std::source_location where = std::source_location::current()) {
  const auto& cols = Columns<T>();
  static_assert(Tabler<T>);
  if (cols.primary < 0) return Errorf("table {} has no primary key", T::kTable);
  detail::StampTimes(record, true);
  const bool assigned = detail::DatabaseAssignsKey(record);
  auto b = detail::InsertSql(record, assigned);
  if (!assigned) {
    b.Append(" ON CONFLICT (").Ident(cols.list[cols.primary].name).Append(") DO UPDATE SET ");
    bool first = true;
    for (size_t i = 0; i < cols.list.size(); ++i) {
      if (static_cast<int>(i) == cols.primary) continue;
      b.Append(first ? "" : ", ").Ident(cols.list[i].name).Append(" = excluded.");
      b.Ident(cols.list[i].name);
      first = false;
    }
  }
  auto rows = detail::RunReturningKey(exec, std::move(b), record, where);
  if (!rows) return Unexpected(rows.error());
  return {};
}

// Sets the named columns of the row whose primary key is `id` from the record, and
// updated_at to now. Names that are not columns of the record (or name the key) are skipped.
// Returns the number of rows changed (0 when no row has that key).
template <Tabler T, class Id>
Result<int64_t> UpdateColumns(Executor& exec, const T& record, const Id& id,
                              std::initializer_list<std::string_view> columns,
                              std::source_location where = std::source_location::current()) {
  const auto& cols = Columns<T>();
  if (cols.primary < 0) return Errorf("table {} has no primary key", T::kTable);
  SqlBuilder b;
  b.Append("UPDATE ").Ident(T::kTable).Append(" SET ");
  bool first = true;
  for (std::string_view name : columns) {
    const ColumnDesc<T>* c = cols.Find(name);
    if (c == nullptr || c->primary_key() || c->name == kUpdatedAtColumn) continue;
    b.Append(first ? "" : ", ").Ident(c->name).Append(" = ").Param(c->get(record));
    first = false;
  }
  if (cols.updated_at >= 0) {
    b.Append(first ? "" : ", ").Ident(kUpdatedAtColumn).Append(" = ");
    b.Param(ColumnTraits<Time>::To(Time::Now()));
    first = false;
  }
  if (first) return 0;  // nothing to set
  b.Append(" WHERE ").Ident(cols.list[cols.primary].name).Append(" = ").Param(ToColumn(id));
  if (cols.deleted_at >= 0) b.Append(" AND ").Ident(kDeletedAtColumn).Append(" IS NULL");
  return exec.Run(std::move(b).Build(where), {}, {});
}

}  // namespace morvane::orm
