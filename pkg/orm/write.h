// Writing records: insert, upsert by primary key, update of named columns.
//
// Insert and Upsert set a zero created_at to now; Insert sets a zero updated_at to now,
// Upsert and UpdateColumns always set it to now. A zero auto-increment id is left to the
// database and the assigned id is written back into the record. Insert also leaves zero
// values of columns with a default to the database (see Insert).
//
//   orm::Upsert(db, face);                       // the row with face.ID replaced or inserted
//   orm::UpsertWhereSame(db, face, "device_id");  // replaced only if the device is the same
//   orm::InsertUnlessStored(db, face);            // 0: a row with face.ID was there already
//   orm::UpdateColumns(db, platform, id, {"remote_ip"});  // updated_at set too
//
// Thread-safety: as the executor; the record belongs to the caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The value of each column in a default-constructed record: the zero values.
template <class T>
const std::vector<ColumnValue>& ZeroValues() {
  static const std::vector<ColumnValue> zeros = [] {
    const T zero{};
    std::vector<ColumnValue> v;
    for (const auto& c : Columns<T>().list) v.push_back(c.get(zero));
    return v;
  }();
  return zeros;
}

inline bool SameValue(const ColumnValue& a, const ColumnValue& b) {
  if (a.null || b.null) return a.null == b.null;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ColumnKind::kInt:
      return a.i == b.i;
    case ColumnKind::kReal:
      return a.d == b.d;
    case ColumnKind::kText:
      return a.s == b.s;
  }
  return false;
}

// An INSERT without its RETURNING part, and the columns it leaves to the database.
struct InsertPlan {
  SqlBuilder sql;
  std::vector<size_t> left_to_database;
};

// INSERT INTO t (columns) VALUES (values). A zero auto-increment key is always left to the
// database; with omit_zero_defaults so is every column that has a default and holds the zero
// value of its type, so that the default applies (a new row's false flag whose default is
// true becomes true).
template <class T>
InsertPlan PlanInsert(const T& record, bool omit_zero_defaults) {
  const auto& cols = Columns<T>().list;
  const auto& zeros = ZeroValues<T>();
  InsertPlan plan;
  std::vector<size_t> written;
  std::vector<ColumnValue> values;
  for (size_t i = 0; i < cols.size(); ++i) {
    ColumnValue v = cols[i].get(record);
    const bool zero = SameValue(v, zeros[i]);
    if (zero && (cols[i].auto_increment() ||
                 (omit_zero_defaults && !cols[i].options.default_sql.empty()))) {
      plan.left_to_database.push_back(i);
      continue;
    }
    written.push_back(i);
    values.push_back(std::move(v));
  }
  SqlBuilder& b = plan.sql;
  b.Append("INSERT INTO ").Ident(T::kTable);
  if (written.empty()) {
    b.Append(" DEFAULT VALUES");
    return plan;
  }
  b.Append(" (");
  for (size_t n = 0; n < written.size(); ++n) b.Append(n ? ", " : "").Ident(cols[written[n]].name);
  b.Append(") VALUES (");
  for (size_t n = 0; n < values.size(); ++n) b.Append(n ? ", " : "").Param(std::move(values[n]));
  b.Append(")");
  return plan;
}

// Runs the insert (with any clause the caller appended), reading back the columns left to
// the database, and the key when with_key, into the record. Returns the rows written.
template <class T>
Result<int64_t> RunInsert(Executor& exec, InsertPlan plan, T& record, bool with_key,
                          std::source_location where) {
  const auto& t = Columns<T>();
  std::vector<size_t> back = std::move(plan.left_to_database);
  if (with_key && t.primary >= 0 &&
      std::find(back.begin(), back.end(), size_t(t.primary)) == back.end()) {
    back.insert(back.begin(), size_t(t.primary));
  }
  if (back.empty()) return exec.Run(std::move(plan.sql).Build(where), {}, {});
  std::vector<ColumnKind> kinds;
  for (size_t n = 0; n < back.size(); ++n) {
    plan.sql.Append(n ? ", " : " RETURNING ").Ident(t.list[back[n]].name);
    kinds.push_back(t.list[back[n]].kind);
  }
  return exec.Run(std::move(plan.sql).Build(where), kinds, [&](std::span<const ColumnValue> row) {
    for (size_t n = 0; n < back.size(); ++n) {
      if (auto st = t.list[back[n]].set(record, row[n]); !st) return st;
    }
    return Status{};
  });
}

}  // namespace detail

// Inserts the record; a taken key or unique value fails with the duplicate-key error. A
// column with a default that holds its type's zero value is left out, so the default
// applies; the value the database chose is written back into the record.
template <Tabler T>
Status Insert(Executor& exec, T& record,
              std::source_location where = std::source_location::current()) {
  detail::StampTimes(record, false);
  auto rows = detail::RunInsert(exec, detail::PlanInsert(record, true), record, false, where);
  if (!rows) return Unexpected(rows.error());
  return {};
}

// Inserts the record with every column as it holds it, zero values included (a false flag
// whose column defaults to true stays false); only a zero auto-increment key is left to the
// database. A taken key or unique value fails with the duplicate-key error.
template <Tabler T>
Status InsertAll(Executor& exec, T& record,
                 std::source_location where = std::source_location::current()) {
  detail::StampTimes(record, false);
  auto rows = detail::RunInsert(exec, detail::PlanInsert(record, false), record, false, where);
  if (!rows) return Unexpected(rows.error());
  return {};
}

namespace detail {

// The upsert of Upsert and UpsertWhereSame; with `same` columns, the conflict's update
// happens only WHERE each of those columns of the stored row equals the record's. Returns the
// rows written: 0 when the condition kept the stored row.
template <Tabler T>
Result<int64_t> RunUpsert(Executor& exec, T& record, std::span<const std::string_view> same,
                          std::source_location where) {
  const auto& cols = Columns<T>();
  if (cols.primary < 0) return Errorf("table {} has no primary key", T::kTable);
  for (std::string_view name : same) {
    if (cols.Find(name) == nullptr) return Errorf("table {} has no column {}", T::kTable, name);
  }
  StampTimes(record, true);
  InsertPlan plan = PlanInsert(record, false);
  const bool key_written = plan.left_to_database.empty();
  if (key_written) {
    SqlBuilder& b = plan.sql;
    b.Append(" ON CONFLICT (").Ident(cols.list[cols.primary].name).Append(") DO UPDATE SET ");
    bool first = true;
    for (size_t i = 0; i < cols.list.size(); ++i) {
      if (static_cast<int>(i) == cols.primary) continue;
      b.Append(first ? "" : ", ").Ident(cols.list[i].name).Append(" = excluded.");
      b.Ident(cols.list[i].name);
      first = false;
    }
    for (size_t n = 0; n < same.size(); ++n) {
      b.Append(n == 0 ? " WHERE " : " AND ").Ident(T::kTable).Append(".").Ident(same[n]);
      b.Append(" = excluded.").Ident(same[n]);
    }
  }
  return RunInsert(exec, std::move(plan), record, true, where);
}

}  // namespace detail

// Writes the whole row keyed by its primary key: INSERT ... ON CONFLICT (key) DO UPDATE SET
// every other column (created_at included) ... RETURNING the key. Every value is written as
// it is; only a zero auto-increment key is left to the database.
template <Tabler T>
Status Upsert(Executor& exec, T& record,
              std::source_location where = std::source_location::current()) {
  auto rows = detail::RunUpsert(exec, record, {}, where);
  if (!rows) return Unexpected(rows.error());
  return {};
}

// Upsert, except that a stored row with the same key is replaced only when each of the columns
// `same` holds the record's value (... DO UPDATE SET ... WHERE t.a = excluded.a AND t.b =
// excluded.b). The check and the write are one statement, so two writers of one key cannot both
// replace it. Returns 1 when the row was inserted or replaced, 0 when a stored row that differs
// in one of those columns was left as it was.
template <Tabler T>
Result<int64_t> UpsertWhereSame(Executor& exec, T& record, std::span<const std::string_view> same,
                                std::source_location where = std::source_location::current()) {
  if (same.empty() || same.front().empty()) {
    return Errorf("UpsertWhereSame on {} needs a column", T::kTable);
  }
  return detail::RunUpsert(exec, record, same, where);
}

// The same with one column.
template <Tabler T>
Result<int64_t> UpsertWhereSame(Executor& exec, T& record, std::string_view same,
                                std::source_location where = std::source_location::current()) {
  return UpsertWhereSame(exec, record, std::span<const std::string_view>(&same, 1), where);
}

// InsertUnlessStored in two steps, so that the statement can be built on another thread than
// the one that runs it: PlanInsertUnlessStored stamps the record's times and builds the
// statement with every value, RunPlannedInsert runs it (once: the plan is used up) and reads
// what the database chose back into the record.
using InsertPlan = detail::InsertPlan;
template <Tabler T>
Result<InsertPlan> PlanInsertUnlessStored(T& record) {
  const auto& cols = Columns<T>();
  if (cols.primary < 0) return Errorf("table {} has no primary key", T::kTable);
  detail::StampTimes(record, true);
  InsertPlan plan = detail::PlanInsert(record, false);
  plan.sql.Append(" ON CONFLICT (").Ident(cols.list[cols.primary].name).Append(") DO NOTHING");
  return plan;
}
template <Tabler T>
Result<int64_t> RunPlannedInsert(Executor& exec, InsertPlan plan, T& record,
                                 std::source_location where = std::source_location::current()) {
  return detail::RunInsert(exec, std::move(plan), record, true, where);
}

// Inserts the record as Upsert would write it unless a row with its key is stored
// (... ON CONFLICT (key) DO NOTHING), which is then left as it is. Returns 1 when the row was
// inserted, 0 when the key was taken.
template <Tabler T>
Result<int64_t> InsertUnlessStored(Executor& exec, T& record,
                                   std::source_location where = std::source_location::current()) {
  auto plan = PlanInsertUnlessStored(record);
  if (!plan) return Unexpected(plan.error());
  return RunPlannedInsert(exec, std::move(*plan), record, where);
}

namespace detail {

template <Tabler T, class Id, class Names>
Result<int64_t> RunUpdateColumns(Executor& exec, const T& record, const Id& id,
                                 const Names& columns, std::source_location where) {
  const auto& cols = Columns<T>();
  if (cols.primary < 0) return Errorf("table {} has no primary key", T::kTable);
  SqlBuilder b;
  b.Append("UPDATE ").Ident(T::kTable).Append(" SET ");
  std::vector<const ColumnDesc<T>*> set;
  for (std::string_view name : columns) {
    const ColumnDesc<T>* c = cols.Find(name);
    if (c == nullptr || c->primary_key() || c->name == kUpdatedAtColumn) continue;
    if (std::find(set.begin(), set.end(), c) != set.end()) continue;  // named twice
    b.Append(set.empty() ? "" : ", ").Ident(c->name).Append(" = ").Param(c->get(record));
    set.push_back(c);
  }
  bool first = set.empty();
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

}  // namespace detail

// Sets the named columns of the row whose primary key is `id` from the record, and
// updated_at to now. Names that are not columns of the record (or name the key) are skipped,
// and a name given twice is set once. Returns the number of rows changed (0 when no row has
// that key).
template <Tabler T, class Id>
Result<int64_t> UpdateColumns(Executor& exec, const T& record, const Id& id,
                              std::initializer_list<std::string_view> columns,
                              std::source_location where = std::source_location::current()) {
  return detail::RunUpdateColumns(exec, record, id, columns, where);
}

// The same with names chosen at run time (a caller's list of columns to set).
template <Tabler T, class Id>
Result<int64_t> UpdateColumns(Executor& exec, const T& record, const Id& id,
                              std::span<const std::string> columns,
                              std::source_location where = std::source_location::current()) {
  return detail::RunUpdateColumns(exec, record, id, columns, where);
}

}  // namespace morvane::orm
