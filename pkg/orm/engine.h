// Two common writes for stores that hold the database handle: InsertOne and FirstOrCreate.
//
// Thread-safety: as the database handle (thread-safe).
#pragma once

#include <memory>
#include <source_location>
#include <utility>
#include <vector>

#include "pkg/orm/db.h"
#include "pkg/orm/query.h"
#include "pkg/orm/write.h"

namespace morvane::orm {

class Engine {
 public:
  explicit Engine(std::shared_ptr<DB> db) : db_(std::move(db)) {}

  DB& db() const { return *db_; }

  // Inserts the row; the error of the insert (duplicate key included).
  template <Tabler T>
  Status InsertOne(T& record, std::source_location where = std::source_location::current()) {
    return Insert(*db_, record, where);
  }

  // Reads the row with the record's primary key into the record; when there is none,
  // inserts the record as Insert does. Only the key takes part: an existing row stays as it
  // is, whatever its other columns hold. Returns whether a row was created.
  template <Tabler T>
  Result<bool> FirstOrCreate(T& record,
                             std::source_location where = std::source_location::current()) {
    const auto& cols = Columns<T>();
    if (cols.primary < 0) return Errorf("table {} has no primary key", T::kTable);
    const ColumnDesc<T>& key = cols.list[cols.primary];
    const ColumnValue id = key.get(record);
    auto read = [&]() -> Result<bool> {
      std::vector<T> found;
      auto st = Query<T>(*db_, where).Where(QuoteIdent(key.name) + " = ?", id).Limit(1).Find(found);
      if (!st) return Unexpected(st.error());
      if (!found.empty()) record = std::move(found.front());
      return !found.empty();
    };
    auto existing = read();
    if (!existing) return Unexpected(existing.error());
    if (*existing) return false;
    // ON CONFLICT DO NOTHING: a row that another writer created meanwhile is kept and read.
    detail::StampTimes(record, false);
    detail::InsertPlan plan = detail::PlanInsert(record, true);
    plan.sql.Append(" ON CONFLICT (").Ident(key.name).Append(") DO NOTHING");
    auto rows = detail::RunInsert(*db_, std::move(plan), record, false, where);
    if (!rows) return Unexpected(rows.error());
    if (*rows == 1) return true;
    auto again = read();
    if (!again) return Unexpected(again.error());
    return false;
  }

 private:
  const std::shared_ptr<DB> db_;
};

}  // namespace morvane::orm
