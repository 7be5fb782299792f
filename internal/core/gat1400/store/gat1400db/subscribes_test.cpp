// Subscriptions and dispositions in the store: received from upper platforms (is_up true) or
// sent down to lower ones (is_up false), and the device list of an upper platform.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"
#include "pkg/orm/schema.h"

namespace morvane::gat1400db {
namespace {

using gat1400::Saved;
using testing::At;
using testing::IDs;
using testing::kT0;
using testing::Page;
using testing::Pager;

template <class Row>
Row Sub(std::string id, bool is_up, std::string form_id, int64_t created) {
  Row row;
  row.ID = std::move(id);
  row.IsUP = is_up;
  row.FormID = std::move(form_id);
  row.CreatedAt = row.UpdatedAt = At(kT0 + created);
  return row;
}

class Gat1400SubscribesDb : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Received from upper platforms "up-a" and "up-b", and one naming no platform.
    for (const auto& row :
         {Sub<Subscribe>("a1", true, "up-a", 1), Sub<Subscribe>("a2", true, "up-a", 3),
          Sub<Subscribe>("b1", true, "up-b", 2), Sub<Subscribe>("n1", true, "", 4),
          // Sent down to lower platform "low-1" (and one to "up-a" as a
          // lower platform, which only the is_up flag tells apart).
          Sub<Subscribe>("s1", false, "low-1", 5), Sub<Subscribe>("s2", false, "low-1", 6),
          Sub<Subscribe>("s3", false, "up-a", 7)}) {
      auto st = store().SaveSubscribe(row);
      ASSERT_TRUE(st) << st.error().text();
    }
  }
};

TEST_F(Gat1400SubscribesDb, ReceivedSubscriptionsAreFoundByTheirPlatformNewestFirst) {
  const struct {
    const char* up_id;
    page::Filter page;
    int64_t count;
    std::vector<std::string> ids;
  } cases[] = {
      {"up-a", Page(10), 2, {"a2", "a1"}},
      {"up-a", Page(1, 2), 2, {"a1"}},
      {"", Page(10), 1, {"n1"}},  // an empty UpID is matched, not ignored
      {"low-1", Page(10), 0, {}},
  };
  for (const auto& c : cases) {
    FindSubscribesInput in;
    in.UpID = c.up_id;
    std::vector<Subscribe> rows;
    auto n = store().FindSubscribes(rows, in, c.page);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, c.count) << c.up_id;
    EXPECT_EQ(IDs(rows), c.ids) << c.up_id;
  }

  auto up = store().FindAllSubscribes(true);
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(IDs(*up), (std::vector<std::string>{"n1", "a2", "b1", "a1"}));
  auto down = store().FindAllSubscribes(false);
  ASSERT_TRUE(down) << down.error().text();
  EXPECT_EQ(IDs(*down), (std::vector<std::string>{"s3", "s2", "s1"}));
}

TEST_F(Gat1400SubscribesDb, SubscriptionsSentDownAreListedCountedAndReadByID) {
  FindPlatformSubscribeInput in;
  in.PlatformID = "low-1";
  std::vector<Subscribe> rows;
  auto n = store().FindPlatformSubscribeByFormID(rows, in, Pager(1, 10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  std::vector<std::string> ids = IDs(rows);
  std::sort(ids.begin(), ids.end());  // no order is promised
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2"}));

  in.PlatformID = "up-a";  // its received subscriptions are not among those sent down
  n = store().FindPlatformSubscribeByFormID(rows, in, Pager(1, 10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"s3"});

  EXPECT_EQ(store().GetPlatformSubscribeCount("low-1").value_or(-1), 2);
  EXPECT_EQ(store().GetPlatformSubscribeCount("up-b").value_or(-1), 0);

  auto sent = store().FindPlatformSubscribeByID("s1");
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->FormID, "low-1");
  auto received = store().FindPlatformSubscribeByID("a1");
  ASSERT_FALSE(received);
  EXPECT_TRUE(orm::IsErrRecordNotFound(received.error())) << received.error().text();
}

TEST_F(Gat1400SubscribesDb, DeletingAnUpperPlatformsSubscriptionsReturnsTheirIDs) {
  auto ids = store().DelSubscribesByFormID("up-a");
  ASSERT_TRUE(ids) << ids.error().text();
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"a1", "a2"}));
  auto left = store().FindAllSubscribes(true);
  ASSERT_TRUE(left) << left.error().text();
  EXPECT_EQ(IDs(*left), (std::vector<std::string>{"n1", "b1"}));
  EXPECT_TRUE(store().FindPlatformSubscribeByID("s3"));  // sent down: kept

  auto none = store().DelSubscribesByFormID("up-a");
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
}

// Each subscription is its placer's: a save or deletion that names it as another party's
// changes nothing, and the stored row keeps its owner and its content.
TEST_F(Gat1400SubscribesDb, ASaveOrDeletionNamingAnotherOwnersSubscriptionChangesNothing) {
  const struct {
    const char* what;
    Subscribe row;
    gat1400::Saved want;
  } saves[] = {
      {"another upper platform", Sub<Subscribe>("a1", true, "up-b", 9), Saved::kOtherOwner},
      {"the console", Sub<Subscribe>("a1", true, "", 9), Saved::kOtherOwner},
      {"sent down under a received ID", Sub<Subscribe>("a1", false, "up-a", 9), Saved::kOtherOwner},
      {"received under an ID sent down", Sub<Subscribe>("s1", true, "low-1", 9),
       Saved::kOtherOwner},
      {"sent down to another platform", Sub<Subscribe>("s1", false, "low-2", 9),
       Saved::kOtherOwner},
      {"the owner again", Sub<Subscribe>("b1", true, "up-b", 9), Saved::kWritten},
      {"sent down again to its platform", Sub<Subscribe>("s2", false, "low-1", 9), Saved::kWritten},
  };
  for (auto c : saves) {
    c.row.Ext.Title = c.what;
    auto saved = store().SaveSubscribe(c.row);
    ASSERT_TRUE(saved) << c.what << ": " << saved.error().text();
    EXPECT_EQ(*saved, c.want) << c.what;
    auto stored = store().GetSubscribeByID(c.row.ID);
    ASSERT_TRUE(stored) << c.what;
    EXPECT_EQ(stored->Ext.Title == c.what, c.want == Saved::kWritten) << c.what;
  }
  auto a1 = store().GetSubscribeByID("a1");
  ASSERT_TRUE(a1);
  EXPECT_EQ(std::make_pair(a1->IsUP, a1->FormID), std::make_pair(true, std::string("up-a")));

  EXPECT_EQ(store().DelSubscribeOwned(Sub<Subscribe>("a1", true, "up-b", 0)).value_or(-1), 0);
  EXPECT_EQ(store().DelSubscribeOwned(Sub<Subscribe>("s1", true, "low-1", 0)).value_or(-1), 0);
  EXPECT_EQ(store().DelSubscribeOwned(Sub<Subscribe>("a1", true, "up-a", 0)).value_or(-1), 1);
  EXPECT_EQ(store().DelSubscribeOwned(Sub<Subscribe>("a1", true, "up-a", 0)).value_or(-1), 0);
  EXPECT_EQ(CountRows<Subscribe>(), 6);
}

TEST_F(Gat1400SubscribesDb, DispositionsSentDownAreListedAndCountedByPlatform) {
  // Sent down to "low-1" (one of them from above) and to "low-2"; changing d2 is its owner's.
  for (const auto& row :
       {Sub<Disposition>("d1", false, "low-1", 1), Sub<Disposition>("d2", false, "low-1", 2),
        Sub<Disposition>("d3", true, "low-1", 3), Sub<Disposition>("d4", false, "low-2", 4)}) {
    ASSERT_TRUE(store().SaveDisposition(row));
  }
  Disposition changed = Sub<Disposition>("d2", false, "low-1", 2);
  changed.Ext.Title = "changed";
  ASSERT_TRUE(store().SaveDisposition(changed));
  // A camera's upload and a disposition for another platform do not take d1 over.
  Disposition upload = Sub<Disposition>("d1", false, "", 9);
  upload.OwnerID = "cam-1";
  EXPECT_EQ(store().SaveDisposition(upload).value().saved, Saved::kOtherOwner);
  EXPECT_EQ(store().SaveDisposition(Sub<Disposition>("d1", false, "low-2", 9)).value().saved,
            Saved::kOtherOwner);

  FindPlatformSubscribeInput in;
  in.PlatformID = "low-1";
  std::vector<Disposition> rows;
  auto n = store().FindPlatformDispositionsByID(rows, in, Pager(1, 10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.ID < b.ID; });
  EXPECT_EQ(IDs(rows), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(rows[1].Ext.Title, "changed");
  EXPECT_EQ(store().GetPlatformDispositionCount("low-1").value_or(-1), 2);
  EXPECT_EQ(store().GetPlatformDispositionCount("low-3").value_or(-1), 0);
}

// The upper-platform table belongs to the device registry; the store reads its device_ids
// column alone, so a table with just the key and that column serves here.
struct MinimalCascade {
  static constexpr std::string_view kTable = "cascades";
#define MINIMAL_CASCADE_FIELDS(F, E)          \
  F(std::string, ID, .Key("id").PrimaryKey()) \
  F(std::vector<std::string>, DeviceIDs, .SqlType("text[]").NotNull().Default("'{}'"))
  MORVANE_FIELDS(MinimalCascade, MINIMAL_CASCADE_FIELDS)
#undef MINIMAL_CASCADE_FIELDS
};

TEST_F(Gat1400SubscribesDb, CascadeDeviceIDsAreReadFromTheUpperPlatformsRow) {
  ASSERT_TRUE(orm::AutoMigrate<MinimalCascade>(db()));
  MinimalCascade with{"up-a", {"34020000001190000001", "34020000001190000002"}};
  MinimalCascade without{"up-b", {}};
  ASSERT_TRUE(orm::Insert(db(), with));
  ASSERT_TRUE(orm::Insert(db(), without));

  auto ids = store().GetCascadeDeviceIDs("up-a");
  ASSERT_TRUE(ids) << ids.error().text();
  EXPECT_EQ(*ids, with.DeviceIDs);
  ids = store().GetCascadeDeviceIDs("up-b");
  ASSERT_TRUE(ids) << ids.error().text();
  EXPECT_TRUE(ids->empty());
  ids = store().GetCascadeDeviceIDs("up-c");
  ASSERT_FALSE(ids);
  EXPECT_TRUE(orm::IsErrRecordNotFound(ids.error())) << ids.error().text();
}

}  // namespace
}  // namespace morvane::gat1400db
