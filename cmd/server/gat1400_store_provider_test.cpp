/*
 * Checks that the store provider follows the version gate and passes on a migration error. A fake
 * version storer steers the gate, and a query on the faces table shows whether migration really
 * ran.
 */
#include "cmd/server/gat1400_store_provider.h"

#include <gtest/gtest.h>

#include "cmd/server/version_provider.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"

namespace morvane::app {
namespace {

using app::kSchemaRemark;
using app::kSchemaVersion;

// A version store whose newest row is `stored`, or that has none.
class StoredVersion final : public version::Storer {
 public:
  explicit StoredVersion(std::string stored) : stored_(std::move(stored)) {}
  Status Add(version::Version&) override { return {}; }
  Result<version::Version> First() override {
    // An empty `stored` acts as a database without a versions table; the gate then allows
    // migration.
    if (stored_.empty()) return Errorf("no such table: versions");
    version::Version v;
    v.VersionText = stored_;
    return v;
  }

 private:
  const std::string stored_;
};

// Tells whether the table can be queried, not whether it has rows: an empty table still gives
// true.
bool HasFaces(orm::DB& db) {
  std::vector<gat1400::Face> rows;
  return static_cast<bool>(orm::Query<gat1400::Face>(db).Find(rows));
}

TEST(NewGAT1400StoreDb, MigratesOnlyWhenTheGateAllows) {
  const struct {
    const char* stored;
    bool migrates;
  } cases[] = {{"", true}, {"0.0.8", false}};  // first start; a later start of this version
  for (const auto& c : cases) {
    // Created per case, since tables left by the first case would make HasFaces true in the
    // second.
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    version::Core gate(std::make_shared<StoredVersion>(c.stored));
    // This call also settles what IsMigrate() later tells the provider, so it must come first.
    ASSERT_EQ(gate.IsAutoMigrate(kSchemaVersion, kSchemaRemark), c.migrates) << c.stored;
    auto store = NewGAT1400Store(gate, (*t)->shared());
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ(HasFaces((*t)->db()), c.migrates) << c.stored;
  }
}

TEST(NewGAT1400StoreDb, AFailedTableCreationIsReturned) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  // A view under the first table's name: creating the table, or its index, fails.
  auto st = (*t)->db().Run(
      orm::Statement{
          "CREATE VIEW faces AS SELECT 1 AS id", {}, std::source_location::current(), false},
      {}, {});
  ASSERT_TRUE(st) << st.error().text();
  version::Core gate(std::make_shared<StoredVersion>(""));
  // Called for its effect on the gate; without permission to migrate, the clash with the view
  // might never arise.
  gate.IsAutoMigrate(kSchemaVersion, kSchemaRemark);
  EXPECT_FALSE(NewGAT1400Store(gate, (*t)->shared()));
}

}  // namespace
}  // namespace morvane::app
