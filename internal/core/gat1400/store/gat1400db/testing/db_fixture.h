// Test support of the view-library store: a migrated store on a fresh database (SQLite, or
// PostgreSQL under MORVANE_TEST_DB=postgres) with a clock the test sets, and small row makers.
//
// Included by the store's *_test.cpp only; not thread-safe except for the clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"
#include "pkg/page/filter.h"
#include "pkg/page/pager.h"

namespace morvane::gat1400db::testing {

// The instant `unix_seconds` after the epoch.
inline timeutil::Time At(int64_t unix_seconds) {
  return timeutil::Time(timeutil::Time::Clock::time_point(std::chrono::seconds(unix_seconds)));
}

// A moment of 2024 that every test measures from.
inline constexpr int64_t kT0 = 1'717'200'000;

// GA/T paging: `size` records a page, page `start` (from 1).
inline page::Filter Page(int64_t size, int64_t start = 1) {
  page::Filter f;
  f.PageRecordNum = size;
  f.RecordStartNo = start;
  return f;
}

inline page::PagerFilter Pager(int64_t page, int64_t size) {
  page::PagerFilter f;
  f.Page = page;
  f.Size = size;
  return f;
}

// A row of an object table with its object's ID set, created at `created`, as `device` sent
// it (its owner).
template <class Row>
Row ObjectRow(std::string id, std::string device, timeutil::Time created) {
  Row row;
  row.ID = id;
  row.DeviceID = device;
  row.OwnerID = device;
  row.CreatedAt = row.UpdatedAt = created;
  if constexpr (std::is_same_v<Row, Face>) row.Ext.FaceID = id;
  if constexpr (std::is_same_v<Row, Person>) row.Ext.PersonID = id;
  if constexpr (std::is_same_v<Row, MotorVehicle>) row.Ext.MotorVehicleID = id;
  if constexpr (std::is_same_v<Row, NonMotorVehicle>) row.Ext.NonMotorVehicleID = id;
  row.Ext.DeviceID = device;
  return row;
}

// The `id`s of rows, in their order.
template <class Row>
std::vector<std::string> IDs(const std::vector<Row>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.ID);
  return ids;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    now_.store(At(kT0).time_point());
    store_ = std::make_unique<DB>(t_->shared(), [this] { return now_.load(); });
    auto st = store_->AutoMigrate(true);
    ASSERT_TRUE(st) << st.error().text();
  }

  DB& store() { return *store_; }
  orm::DB& db() { return t_->db(); }
  bool postgres() const { return t_->dialect() == orm::Dialect::kPostgres; }
  void SetNow(timeutil::Time t) { now_.store(t.time_point()); }

  // Writes the row as it is, created_at included.
  template <orm::Tabler Row>
  void Put(Row row) {
    auto st = orm::Upsert(db(), row);
    ASSERT_TRUE(st) << st.error().text();
  }

  template <orm::Tabler Row>
  int64_t CountRows() {
    auto n = orm::Query<Row>(db()).Count();
    EXPECT_TRUE(n) << n.error().text();
    return n.value_or(-1);
  }

  // Runs a statement of the test's own; fails the test on error.
  void Exec(const std::string& sql) {
    auto st = db().Run(orm::Statement{sql, {}, std::source_location::current(), false}, {}, {});
    ASSERT_TRUE(st) << sql << ": " << st.error().text();
  }

  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::atomic<std::chrono::system_clock::time_point> now_;
  std::unique_ptr<DB> store_;
};

}  // namespace morvane::gat1400db::testing
