// The link status's counting queries on the view library's tables.
#include "internal/core/system/store/systemdb/systemdb.h"

#include <gtest/gtest.h>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"

namespace morvane::systemdb {
namespace {

using gat1400db::testing::At;
using gat1400db::testing::kT0;

// Runs the counting store on the database of the view library's own fixture, so rows written
// through that fixture are what the queries see.
class SystemCountsDb : public gat1400db::testing::StoreTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the store under test shares the database held by `t_`.
    StoreTest::SetUp();
    counts_ = std::make_unique<DB>(t_->shared());
  }
  void Subscription(std::string id, bool is_up, std::string form_id) {
    gat1400::Subscribe row;
    row.ID = std::move(id);
    row.IsUP = is_up;
    row.FormID = std::move(form_id);
    row.CreatedAt = row.UpdatedAt = At(kT0);
    Put(row);
  }
  // Goes through the view library's store instead of a direct Put, so the record is written as
  // that store writes it.
  void Record(std::string up_id) {
    gat1400::NotificationRecord r;
    r.UpID = std::move(up_id);
    auto st = store().AddNotificationRecord(r);
    ASSERT_TRUE(st) << st.error().text();
  }
  void Received(std::string id, std::string subscribe_id) {
    gat1400::SubscribeNotification row;
    row.ID = std::move(id);
    row.SubscribeID = std::move(subscribe_id);
    row.CreatedAt = row.UpdatedAt = At(kT0);
    Put(row);
  }
  // A failed query fails the test and gives -1, a number no count can equal.
  int64_t Value(const Result<int64_t>& r) {
    EXPECT_TRUE(r) << r.error().text();
    return r.value_or(-1);
  }

  std::unique_ptr<DB> counts_;
};

TEST_F(SystemCountsDb, CountsMatchTheSenderAndTheDirection) {
  Subscription("a1", true, "up-a");
  Subscription("a2", true, "up-a");
  Subscription("b1", true, "up-b");
  Subscription("down", false, "up-a");  // sent down to a lower platform of the same ID
  // The record with an empty ID must not be added to any platform's count.
  for (const char* up : {"up-a", "up-a", "up-a", "up-b", ""}) Record(up);
  Received("n1", "s1");
  Received("n2", "s2");

  struct Case {
    const char* up_id;
    int64_t subscriptions;
    int64_t records;
  };
  // "up-a" has three subscription rows but counts 2, since one was sent down; "up-c" has no rows
  // and must give 0, not an error.
  for (const Case& tc : {Case{"up-a", 2, 3}, Case{"up-b", 1, 1}, Case{"up-c", 0, 0}}) {
    EXPECT_EQ(Value(counts_->CountSubscriptionsFrom(tc.up_id)), tc.subscriptions) << tc.up_id;
    EXPECT_EQ(Value(counts_->CountNotificationRecordsTo(tc.up_id)), tc.records) << tc.up_id;
  }
  // Both count although no subscription "s1" or "s2" exists: this query has no filter.
  EXPECT_EQ(Value(counts_->CountReceivedNotifications()), 2);
}

TEST_F(SystemCountsDb, ADatabaseErrorIsReturned) {
  // Removes the very table the next query reads, so the failure comes from the database itself.
  Exec("DROP TABLE notification_records");
  EXPECT_FALSE(counts_->CountNotificationRecordsTo("up-a"));
}

}  // namespace
}  // namespace morvane::systemdb
