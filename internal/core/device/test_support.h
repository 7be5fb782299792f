// Test support for the device area: a device Core over the real database store on a fresh
// database of the run's kind (SQLite, or PostgreSQL under MORVANE_TEST_DB=postgres), and
// builders of valid records.
//
// Test support only (included by *_test.cpp); not thread-safe.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/device/core.h"
#include "internal/core/device/store/devicedb/devicedb.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"

namespace morvane::device::testing {

// A valid collection-device ID whose last digits are `n`.
inline std::string ApeID(int n) {
  std::string id = "34020000001190000000";
  const std::string digits = std::to_string(n);
  id.replace(id.size() - digits.size(), digits.size(), digits);
  return id;
}

// A device object that passes every creation rule.
inline APEObject ValidAPE(const std::string& id, const std::string& name = "gate camera") {
  APEObject ape;
  ape.ApeID = ape.UserId = id;
  ape.Name = name;
  ape.Password = "Dev#Secret1";
  return ape;
}

// A point in time `minutes` after a fixed base, to give rows a known order.
inline timeutil::Time At(int minutes) {
  return timeutil::Time(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) +
                        std::chrono::minutes(minutes));
}

class DeviceDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    store_ = std::make_shared<devicedb::DB>(t_->shared());
    ASSERT_TRUE(store_->AutoMigrate(true));
    core_ = std::make_unique<Core>(store_);
  }

  // Inserts a device row directly, created at `created`.
  void PutDevice(const std::string& id, const std::string& name, timeutil::Time created,
                 int64_t max_count = kUnlimited) {
    Device row;
    row.ID = id;
    row.CreatedAt = row.UpdatedAt = created;
    row.Name = name;
    row.Ext = ValidAPE(id, name);
    row.MaxCount = max_count;
    ASSERT_TRUE(store_->Create(row)) << id;
  }

  // The stored row of `id`; fails the test when there is none.
  Device Row(const std::string& id) {
    Device row;
    auto st = store_->Get(row, id);
    EXPECT_TRUE(st) << id << ": " << (st ? "" : st.error().text());
    return row;
  }

  // Makes the database refuse every insert into `table` whose `column` holds `value`, as a
  // failing disk would: the statement that carries that row fails as a whole.
  void RefuseInserts(const std::string& table, const std::string& column,
                     const std::string& value) {
    std::vector<std::string> sql;
    if (t_->dialect() == orm::Dialect::kSqlite) {
      sql.push_back(
          fmt::format("CREATE TRIGGER refuse_{0} BEFORE INSERT ON {0} WHEN NEW.{1} = '{2}' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                      table, column, value));
    } else {
      sql.push_back(fmt::format(
          "CREATE FUNCTION refuse_{0}() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
          "IF NEW.{1} = '{2}' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$",
          table, column, value));
      sql.push_back(
          fmt::format("CREATE TRIGGER refuse_{0} BEFORE INSERT ON {0} FOR EACH ROW "
                      "EXECUTE FUNCTION refuse_{0}()",
                      table));
    }
    for (auto& text : sql) {
      auto st = t_->db().Run(orm::Statement{std::move(text), {}, std::source_location::current()},
                             {}, {});
      ASSERT_TRUE(st) << st.error().text();
    }
  }

  template <class T>
  std::vector<T> All() {
    std::vector<T> rows;
    EXPECT_TRUE(orm::Query<T>(t_->db()).OrderBy("id").Find(rows));
    return rows;
  }

  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<devicedb::DB> store_;
  std::unique_ptr<Core> core_;
};

}  // namespace morvane::device::testing
