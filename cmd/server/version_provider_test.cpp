/*
 * Runs NewVersion against a test database to check both outcomes of recording the schema version:
 * a record that is stored once and found by the next start, and one that fails without stopping
 * start-up. Rows reads the table back for the comparison.
 */
#include "cmd/server/version_provider.h"

#include <gtest/gtest.h>

#include <mutex>

#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"

namespace morvane::app {
namespace {

std::vector<std::pair<std::string, std::string>> Rows(orm::DB& db) {
  std::vector<version::Version> rows;
  // EXPECT does not leave the helper: a failed query marks the test as failed and the function
  // still returns what it has.
  EXPECT_TRUE(orm::Query<version::Version>(db).OrderBy("id").Find(rows));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : rows) out.emplace_back(r.VersionText, r.Remark);
  return out;
}

TEST(NewVersionDb, RecordsTheVersionOnceAndNotAgainOnTheNextStart) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  auto first = NewVersion((*t)->shared(), logger::Logger());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE((*first)->IsMigrate());
  // A second call on the same database stands for the next start: it finds the record and must
  // decide against migrating.
  auto second = NewVersion((*t)->shared(), logger::Logger());
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_FALSE((*second)->IsMigrate());
  EXPECT_EQ(Rows((*t)->db()),
            (std::vector<std::pair<std::string, std::string>>{{"0.0.8", "init"}}));
}

TEST(NewVersionDb, AFailedRecordIsLoggedAndStartUpGoesOn) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  // An older "versions" table with a required column the current record does not fill.
  auto st = (*t)->db().Run(
      orm::Statement{"CREATE TABLE versions (id integer PRIMARY KEY, legacy text NOT NULL)",
                     {},
                     std::source_location::current(),
                     false},
      {}, {});
  ASSERT_TRUE(st) << st.error().text();

  std::vector<std::string> lines;
  std::mutex mu;
  // The sink refers to the vector and the mutex, so both are declared before the logger and
  // outlive it.
  logger::Logger log({[&](std::string_view l) {
                       std::lock_guard lock(mu);
                       lines.emplace_back(l);
                     }},
                     {});
  auto core = NewVersion((*t)->shared(), log);
  ASSERT_TRUE(core) << core.error().text();
  // The decision to migrate stands although the record failed, and that failure must be the only
  // line logged.
  EXPECT_TRUE((*core)->IsMigrate());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("level":"error","ts")"), std::string::npos) << lines[0];
  // The pattern ends at the opening quote of the error, which keeps the database's wording out of
  // the check.
  EXPECT_NE(lines[0].find(R"("msg":"RecordVersion","err":")"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace morvane::app
