// The collection-system query over the real store, on the database the test run selects,
// and its error path over a failing store.
#include "internal/core/aps/aps.h"

#include <gtest/gtest.h>

#include "internal/core/aps/store/apsdb/apsdb.h"
#include "pkg/orm/testdb.h"

namespace morvane::aps {
namespace {

// Gives each test its own test database with the table created, the real store on it and a Core
// over that store, so rows put by one test are not seen by another.
class APSCoreDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    store_ = std::make_shared<apsdb::DB>(t_->shared());
    ASSERT_TRUE(store_->AutoMigrate(true));
    core_ = std::make_unique<Core>(store_);
  }
  // Systems "S1" ... "Sn", the higher the number the newer.
  void PutSystems(int n) {
    // The times are set by hand, one minute apart, so the order by creation time does not depend
    // on how fast the rows are inserted: S1 is at base + 1 min, S5 at base + 5 min.
    const auto base = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    for (int i = 1; i <= n; ++i) {
      APS row;
      row.ID = "S" + std::to_string(i);
      row.CreatedAt = row.UpdatedAt = timeutil::Time(base + std::chrono::minutes(i));
      row.Ext.ApsID = row.ID;
      row.Ext.Name = "system " + std::to_string(i);
      row.Ext.Port = 8000 + i;
      ASSERT_TRUE(store_->Create(row));
    }
  }
  std::pair<std::vector<std::string>, int64_t> Find(std::string id, int64_t page_num,
                                                    int64_t start) {
    page::Filter filter;
    filter.PageRecordNum = page_num;
    filter.RecordStartNo = start;
    auto got = core_->FindAPS(id, filter);
    EXPECT_TRUE(got) << got.error().text();
    // EXPECT_TRUE records the failure but goes on, so this return keeps the code below from
    // reading a value that is not there.
    if (!got) return {};
    std::vector<std::string> ids;
    for (const auto& o : got->first) ids.push_back(o.ApsID);
    return {ids, got->second};
  }

  // Declared first and so destroyed last: the Core and the store go before the database they use.
  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<apsdb::DB> store_;
  std::unique_ptr<Core> core_;
};

TEST_F(APSCoreDbTest, EmptyTableGivesNothing) {
  auto [ids, total] = Find("", 0, 0);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(total, 0);
}

TEST_F(APSCoreDbTest, PagesNewestFirstAndFindsOneByID) {
  PutSystems(5);
  // The start counts from 0: of S5, S4, S3, S2, S1 it skips two rows, and the page size of 2 then
  // takes S3 and S2. The total stays 5.
  auto page = Find("", 2, 2);
  EXPECT_EQ(page.first, (std::vector<std::string>{"S3", "S2"}));  // third and fourth newest
  EXPECT_EQ(page.second, 5);
  EXPECT_EQ(Find("", 0, 0).first, (std::vector<std::string>{"S5", "S4", "S3", "S2", "S1"}));

  auto one = core_->FindAPS("S4", {});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->first.size(), 1u);
  EXPECT_EQ(one->first[0].Name, "system 4");
  EXPECT_EQ(one->first[0].Port, 8004);
  EXPECT_EQ(one->second, 1);
  // An unknown ID is not an error; it gives an empty page and the total 0.
  EXPECT_EQ(Find("S9", 0, 0).second, 0);
}

// Fails with a code as well as a text, so the test can tell whether both come through the Core.
class FailingStore final : public Storer {
 public:
  Status Create(APS&) override { return Unexpected("not used"); }
  Result<int64_t> FindAPS(std::vector<APS>&, const FindAPSInput&) override {
    return Unexpected("connection refused", ErrorCode::kTimeout);
  }
};

TEST(APSCore, AStoreErrorComesBackUnchanged) {
  Core core(std::make_shared<FailingStore>());
  auto got = core.FindAPS("", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "connection refused");
  EXPECT_TRUE(got.error().Is(ErrorCode::kTimeout));
}

}  // namespace
}  // namespace morvane::aps
