#include "internal/core/version/version.h"

#include <gtest/gtest.h>

#include "internal/core/version/store/versiondb/versiondb.h"
#include "pkg/orm/testdb.h"

namespace morvane::version {
namespace {

TEST(VersionToStr, PadsEachPartToThreeDigitsAndDropsSuffixes) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"0.0.6", "000000006"},
      {"1.2.10-rc1", "001002010"},
      {"0.6", "000006"},
      {"1234.5", "1234005"},
      {"", "000"},
      {"2-beta.1", "002001"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionToStr(c.in), c.want) << c.in;
}

// The gate over the real version store on the selected database.
TEST(VersionGateDb, MigratesOnlyForANewerProgramVersion) {
  const struct {
    std::vector<const char*> stored;  // rows in insertion order; the last is the newest
    bool migrate;
  } cases[] = {
      {{}, true},      {{"0.0.5"}, true},          {{"0.0.6"}, false}, {{"0.0.7"}, false},
      {{"0.6"}, true}, {{"0.0.7", "0.0.5"}, true},  // the highest id decides, not the highest
                                                    // version
  };
  for (const auto& c : cases) {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    auto store = std::make_shared<versiondb::DB>((*t)->shared());
    ASSERT_TRUE(store->AutoMigrate(true));
    Core core(store);
    for (const char* v : c.stored) ASSERT_TRUE(core.RecordVersion(v, "seed"));
    EXPECT_EQ(core.IsAutoMigrate("0.0.6", "init"), c.migrate)
        << (c.stored.empty() ? "none" : c.stored.back());
    EXPECT_EQ(core.IsMigrate(), c.migrate);
  }
}

TEST(VersionGateDb, MissingTableMigratesAndFirstFails) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  auto store = std::make_shared<versiondb::DB>((*t)->shared());
  EXPECT_FALSE(store->First());
  ASSERT_TRUE(store->AutoMigrate(false));  // false creates nothing
  EXPECT_FALSE(store->First());
  Core core(store);
  EXPECT_TRUE(core.IsAutoMigrate("0.0.6", "init"));
}

}  // namespace
}  // namespace morvane::version
