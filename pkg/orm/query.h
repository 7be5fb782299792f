// Typed reads and deletes of one table.
//
//   std::vector<Face> faces;
//   auto n = orm::Query<Face>(db).Where("\"device_id\" = ?", id)
//                .Where("\"created_at\" BETWEEN ? AND ?", from, to).Count();
//   auto st = orm::Query<Face>(db).Where("\"device_id\" = ?", id)
//                 .OrderBy("created_at", orm::Order::kDesc).Limit(100).Offset(0).Find(faces);
//
// Conditions are SQL texts written in code, with "?" for each value; the values are bound,
// never written into the text. Conditions are joined with AND, each in parentheses. OrderBy
// takes a column name and checks it against the record's columns, so a sort key from a
// request cannot change the statement. Records on DeletedModel leave out softly deleted rows
// and Delete() sets their deleted_at, unless Unscoped() is called. ForUpdate() locks the rows
// read on PostgreSQL; SQLite has no row locks and needs none, since a transaction holds the
// only connection. A query is built and run by one thread; errors of building (a wrong
// number of values, an unknown column) are returned when it runs.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/orm/columns.h"
#include "pkg/orm/errors.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/model.h"
#include "pkg/orm/odd_rows.h"
#include "pkg/orm/statement.h"

namespace morvane::orm {

enum class Order { kAsc, kDesc };

// The rows of texts bound as one JSON array ("?" stands for the array), in the dialect's
// form: SELECT value FROM json_each(?) on SQLite, SELECT jsonb_array_elements_text(...) on
// PostgreSQL.
std::string ListValues(Dialect dialect);
// ["a","b"]: the texts as a JSON array.
std::string JsonTextArray(const std::vector<std::string>& values);

namespace detail {

// The quoted column list of T, and the kinds they are read as.
template <class T>
const std::string& ColumnList() {
  static const std::string list = [] {
    std::string s;
    for (const auto& c : Columns<T>().list) s += (s.empty() ? "" : ", ") + QuoteIdent(c.name);
    return s;
  }();
  return list;
}

template <class T>
const std::vector<ColumnKind>& ColumnKinds() {
  static const std::vector<ColumnKind> kinds = [] {
    std::vector<ColumnKind> k;
    for (const auto& c : Columns<T>().list) k.push_back(c.kind);
    return k;
  }();
  return kinds;
}

// The table of T for reports, and the text of the row's primary key.
template <class T>
std::string_view TableOf() {
  if constexpr (Tabler<T>) {
    return T::kTable;
  } else {
    return {};
  }
}
template <class T>
std::string RowID(std::span<const ColumnValue> row) {
  const int at = Columns<T>().primary;
  if (at < 0 || static_cast<size_t>(at) >= row.size()) return {};
  const ColumnValue& id = row[static_cast<size_t>(at)];
  return id.kind == ColumnKind::kInt ? std::to_string(id.i) : id.s;
}

// Fills a record from one row read in ColumnList<T>() order. A JSON column that does not read
// strictly is read leniently (json_column.h); a row read so is reported once (odd_rows.h).
template <class T>
Status ReadRecord(std::span<const ColumnValue> row, T& out) {
  const auto& cols = Columns<T>().list;
  std::string lenient;  // why the columns read leniently did not read strictly
  for (size_t i = 0; i < cols.size(); ++i) {
    auto st = cols[i].set(out, row[i]);
    if (!st && cols[i].set_leniently && cols[i].set_leniently(out, row[i])) {
      lenient +=
          (lenient.empty() ? "column " : "; column ") + cols[i].name + ": " + st.error().text();
      continue;
    }
    if (!st) return Unexpected(st.error().Wrap("column " + cols[i].name + ":"));
  }
  if (!lenient.empty()) ReportOddRow(OddRow::kReadLeniently, TableOf<T>(), RowID<T>(row), lenient);
  return {};
}

// ReadRecord of a row being deleted: the row is gone whether it reads or not, so one that does
// not is given with the columns that read (the others empty) and reported once.
template <class T>
void ReadDeletedRecord(std::span<const ColumnValue> row, T& out) {
  auto st = ReadRecord(row, out);
  if (st) return;
  out = T{};
  const auto& cols = Columns<T>().list;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!cols[i].set(out, row[i]) && cols[i].set_leniently)
      (void)cols[i].set_leniently(out, row[i]);
  }
  ReportOddRow(OddRow::kDeletedInPart, TableOf<T>(), RowID<T>(row), st.error().text());
}

// ReadRecord of a row of a list: a row that does not read is reported once and left out.
template <class T>
void AppendRecord(std::span<const ColumnValue> row, std::vector<T>& out) {
  out.emplace_back();
  if (auto st = ReadRecord(row, out.back()); !st) {
    out.pop_back();
    ReportOddRow(OddRow::kLeftOut, TableOf<T>(), RowID<T>(row), st.error().text());
  }
}

}  // namespace detail

template <Tabler T>
class Query {
 public:
  explicit Query(Executor& exec, std::source_location where = std::source_location::current())
      : exec_(exec), where_(where) {}

  template <class... Args>
  Query& Where(std::string_view condition, const Args&... args) {
    conditions_.push_back({std::string(condition), {ToColumn(args)...}});
    return *this;
  }
  // column IN (values...); an empty list matches no row. The list is bound as one value (a
  // JSON array that the database unpacks), so the statement is the same whatever its length.
  Query& WhereIn(std::string_view column, const std::vector<std::string>& values) {
    if (values.empty()) {
      conditions_.push_back({"1 = 0", {}});
      return *this;
    }
    conditions_.push_back({QuoteIdent(column) + " IN (" + ListValues(exec_.dialect()) + ")",
                           {ColumnValue::Text(JsonTextArray(values))}});
    return *this;
  }
  Query& OrderBy(std::string_view column, Order order = Order::kAsc) {
    if (Columns<T>().Find(column) == nullptr) {
      Fail("unknown column " + std::string(column) + " of " + std::string(T::kTable));
    } else {
      order_ += (order_.empty() ? " ORDER BY " : ", ") + QuoteIdent(column) +
                (order == Order::kDesc ? " DESC" : " ASC");
    }
    return *this;
  }
  Query& Limit(int64_t n) {  // below 0: no limit
    limit_ = n;
    return *this;
  }
  Query& Offset(int64_t n) {
    offset_ = n;
    return *this;
  }
  Query& ForUpdate() {
    for_update_ = true;
    return *this;
  }
  Query& Unscoped() {
    unscoped_ = true;
    return *this;
  }

  // Number of matching rows (order, limit and offset play no part).
  Result<int64_t> Count() {
    SqlBuilder b;
    b.Append("SELECT COUNT(*) FROM ").Ident(T::kTable);
    if (auto st = AppendWhere(b); !st) return Unexpected(st.error());
    int64_t n = 0;
    const ColumnKind kinds[] = {ColumnKind::kInt};
    auto rows = exec_.Run(std::move(b).Build(where_), kinds, [&](std::span<const ColumnValue> r) {
      n = r[0].i;
      return Status{};
    });
    if (!rows) return Unexpected(rows.error());
    return n;
  }

  // Replaces out's contents with the matching rows. A row that cannot be read (its JSON
  // not the record's even when read leniently, a column of the wrong kind) is left out and
  // reported once (odd_rows.h): one odd row never fails a list. A query may run more than
  // once (count, then read a page).
  Status Find(std::vector<T>& out) {
    out.clear();
    return Select(ColumnList(), detail::ColumnKinds<T>(), false,
                  [&](std::span<const ColumnValue> row) {
                    detail::AppendRecord(row, out);
                    return Status{};
                  });
  }

  // Counts the matching rows, then reads one page of them (`limit` rows from `offset`) into
  // `out`, and returns the count. With no rows there is no second query and `out` is left
  // as it was. The count includes rows that Find leaves out, so a page may hold fewer.
  Result<int64_t> CountAndFind(std::vector<T>& out, int64_t limit, int64_t offset) {
    auto total = Count();
    if (!total) return Unexpected(total.error());
    if (*total <= 0) return 0;
    if (auto st = Limit(limit).Offset(offset).Find(out); !st) return Unexpected(st.error());
    return *total;
  }

  // The first matching row (by primary key unless ordered); the not-found error when none.
  Status First(T& out) {
    const auto& cols = Columns<T>();
    if (order_.empty() && cols.primary >= 0) OrderBy(cols.list[cols.primary].name);
    limit_ = 1;
    return Select(ColumnList(), detail::ColumnKinds<T>(), true,
                  [&](std::span<const ColumnValue> row) { return detail::ReadRecord(row, out); });
  }

  // The values of one column of the matching rows.
  template <Storable V>
  Result<std::vector<V>> Pluck(std::string_view column) {
    if (Columns<T>().Find(column) == nullptr) {
      Fail("unknown column " + std::string(column) + " of " + std::string(T::kTable));
    }
    std::vector<V> values;
    const ColumnKind kinds[] = {ColumnTraits<V>::kKind};
    auto st = Select(QuoteIdent(column), kinds, false, [&](std::span<const ColumnValue> row) {
      values.emplace_back();
      return ColumnTraits<V>::From(row[0], values.back());
    });
    if (!st) return Unexpected(st.error());
    return values;
  }

  // Deletes the matching rows (softly for DeletedModel records); returns how many.
  Result<int64_t> Delete() { return RunDelete(false, nullptr); }

  // Deletes the matching rows and replaces out's contents with them as they were deleted. A
  // row that does not read is deleted all the same and given with the columns that read.
  Status DeleteReturning(std::vector<T>& out) {
    out.clear();
    auto n = RunDelete(true, &out);
    if (!n) return Unexpected(n.error());
    return {};
  }

 private:
  struct Condition {
    std::string text;
    std::vector<ColumnValue> values;
  };

  void Fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  bool SoftDeleted() const { return Columns<T>().deleted_at >= 0 && !unscoped_; }

  Status AppendWhere(SqlBuilder& b) {
    if (!error_.empty()) return Unexpected(error_);
    bool first = true;
    for (auto& c : conditions_) {
      b.Append(first ? " WHERE (" : " AND (");
      if (auto st = b.AppendWithArgs(c.text, c.values); !st) return st;
      b.Append(")");
      first = false;
    }
    if (SoftDeleted())
      b.Append(first ? " WHERE " : " AND ").Ident(kDeletedAtColumn).Append(" IS NULL");
    return {};
  }

  Status Select(const std::string& list, std::span<const ColumnKind> kinds, bool expect_row,
                const RowFn& on_row) {
    SqlBuilder b;
    b.Append("SELECT ").Append(list).Append(" FROM ").Ident(T::kTable);
    if (auto st = AppendWhere(b); !st) return st;
    b.Append(order_);
    if (limit_ >= 0) {
      b.Append(" LIMIT ").Param(ColumnValue::Int(limit_));
    } else if (offset_ > 0 && exec_.dialect() == Dialect::kSqlite) {
      b.Append(" LIMIT -1");  // SQLite has no OFFSET without LIMIT
    }
    if (offset_ > 0) b.Append(" OFFSET ").Param(ColumnValue::Int(offset_));
    if (for_update_ && exec_.dialect() == Dialect::kPostgres) b.Append(" FOR UPDATE");
    auto rows = exec_.Run(std::move(b).Build(where_, expect_row), kinds, on_row);
    if (!rows) return Unexpected(rows.error());
    return {};
  }

  Result<int64_t> RunDelete(bool returning, std::vector<T>* out) {
    SqlBuilder b;
    if (SoftDeleted()) {
      b.Append("UPDATE ").Ident(T::kTable).Append(" SET ").Ident(kDeletedAtColumn).Append(" = ");
      b.Param(ColumnTraits<Time>::To(Time::Now()));
    } else {
      b.Append("DELETE FROM ").Ident(T::kTable);
    }
    if (auto st = AppendWhere(b); !st) return Unexpected(st.error());
    std::span<const ColumnKind> kinds;
    RowFn on_row;
    if (returning) {
      b.Append(" RETURNING ").Append(ColumnList());
      kinds = detail::ColumnKinds<T>();
      on_row = [out](std::span<const ColumnValue> row) {
        out->emplace_back();
        detail::ReadDeletedRecord(row, out->back());
        return Status{};
      };
    }
    return exec_.Run(std::move(b).Build(where_), kinds, on_row);
  }

  static const std::string& ColumnList() { return detail::ColumnList<T>(); }

  Executor& exec_;
  const std::source_location where_;
  std::vector<Condition> conditions_;
  std::string order_;
  int64_t limit_ = -1;
  int64_t offset_ = 0;
  bool for_update_ = false;
  bool unscoped_ = false;
  std::string error_;
};

}  // namespace morvane::orm
