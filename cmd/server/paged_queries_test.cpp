// Every paged list of the console and of upper platforms reads its page in the order of an
// index: the database never sorts the matching rows itself, which for a large table is a sort
// of the whole table at every page. The statements are those the stores run (traced by a
// handle in debug mode), explained by the database itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/aps/store/apsdb/apsdb.h"
#include "internal/core/device/store/devicedb/devicedb.h"
#include "internal/core/dict/store/dictdb/dictdb.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/ioformat/store/ioformatdb/ioformatdb.h"
#include "pkg/orm/query_plan.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::app {
namespace {

constexpr int64_t kCreated = 1'717'200'000;  // when every row was made, in Unix seconds

// The fixed creation time as the ORM's time type; in_range builds its window around the same
// constant, so the two cannot drift apart.
timeutil::Time Created() {
  return timeutil::Time(timeutil::Time::Clock::time_point(std::chrono::seconds(kCreated)));
}

// The page for finds that take a start record and a record count. Finds that take a page number
// and a size use Pager instead.
page::Filter DeepPage() {
  page::Filter f;
  f.PageRecordNum = 100;
  f.RecordStartNo = 1;  // the plan is the same at any depth; one row is stored
  return f;
}

page::PagerFilter Pager() {
  page::PagerFilter f;
  f.Page = 1;
  f.Size = 20;
  return f;
}

// Sets both timestamps to the fixed time, so the row lies inside the window of in_range.
// ASSERT_TRUE returns from Put alone: after a failure the caller goes on storing its other rows,
// but the fatal failure is recorded against the test.
template <orm::Tabler Row>
void Put(orm::DB& db, Row row) {
  row.CreatedAt = row.UpdatedAt = Created();
  auto st = orm::Upsert(db, row);
  ASSERT_TRUE(st) << Row::kTable << ": " << st.error().text();
}

// Fills the fields that the object cases filter by. PlateNo is set just for row types that have
// such a field; for the others the branch is dropped at compile time, so one template serves all
// four object kinds.
template <class Row>
Row Object() {
  Row row;
  row.ID = "object-1";
  row.DeviceID = row.OwnerID = "dev-1";
  if constexpr (requires { row.PlateNo; }) row.PlateNo = "P-1";
  return row;
}

// The stores over a handle of their own that traces every statement into `log`. Each case
// gets a new one: the logger writes only the first five lines of one message a second (then
// every fifth), and a handle's opening traces up to three (its ping on PostgreSQL), which
// leaves room for a case's count and page.
struct TracedStores {
  // A constructor cannot return an error, so a failed opening is recorded here and leaves db and
  // the store pointers null. The test must check db before it uses a store.
  explicit TracedStores(const orm::Options& options) {
    orm::Options traced = options;
    traced.debug = true;
    auto opened = orm::DB::Open(traced, orm::Logger(log.Logger()));
    EXPECT_TRUE(opened) << opened.error().text();
    if (!opened) return;
    db = *opened;
    gat1400 = std::make_unique<gat1400db::DB>(db);
    devices = std::make_unique<devicedb::DB>(db);
    aps = std::make_unique<apsdb::DB>(db);
    dicts = std::make_unique<dictdb::DB>(db);
    imports = std::make_unique<ioformatdb::DB>(db);
  }
  // Declared first and so destroyed last: the stores and the handle are gone before the log they
  // trace into.
  orm::testing::StatementLog log;
  std::shared_ptr<orm::DB> db;
  std::unique_ptr<gat1400db::DB> gat1400;
  std::unique_ptr<devicedb::DB> devices;
  std::unique_ptr<apsdb::DB> aps;
  std::unique_ptr<dictdb::DB> dicts;
  std::unique_ptr<ioformatdb::DB> imports;
};

class PagedQueriesDb : public ::testing::Test {
 protected:
  // The tables must exist before the rows are stored. The stores made here are temporaries that
  // serve just to create tables over the shared handle. A fatal failure here or in a helper it
  // calls makes gtest skip the test body, so the cases never run on a half-filled database.
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    ASSERT_TRUE(gat1400db::DB(t_->shared()).AutoMigrate(true));
    ASSERT_TRUE(devicedb::DB(t_->shared()).AutoMigrate(true));
    ASSERT_TRUE(apsdb::DB(t_->shared()).AutoMigrate(true));
    ASSERT_TRUE(dictdb::DB(t_->shared()).AutoMerge(true));
    ASSERT_TRUE(ioformatdb::DB(t_->shared()).AutoMigrate(true));
    StoreOneMatchingRowEach();
  }

  // One row that every case below matches, so that each count finds it and the page is read.
  void StoreOneMatchingRowEach() {
    // The rows refer to one another by a few IDs: "dev-1" is the device, "up-1" the upper platform
    // and "low-1" the lower one. The filters of the cases repeat these texts, so an ID changed
    // here must be changed there too.
    orm::DB& db = t_->db();
    Put(db, Object<gat1400::Face>());
    Put(db, Object<gat1400::Person>());
    Put(db, Object<gat1400::MotorVehicle>());
    Put(db, Object<gat1400::NonMotorVehicle>());
    // This record is inserted directly rather than through Put, so it sets its own timestamps. Its
    // fields satisfy the case that applies every filter at once.
    gat1400::NotificationRecord record;
    record.UpID = "up-1";
    record.DeviceID = "dev-1";
    record.DeviceName = "gate";
    record.InfoIDs = "object-1";
    record.CreatedAt = record.UpdatedAt = Created();
    ASSERT_TRUE(orm::Insert(db, record));
    gat1400::SubscribeNotification received;
    received.ID = "note-1";
    received.SubscribeID = "sub-1";
    Put(db, received);
    // Two subscriptions in opposite directions. This one names the upper platform and has IsUP
    // set; the next names the lower platform and leaves IsUP at its default. The subscription
    // cases expect a count of 1 each, so a find that mixed up the two directions and returned both
    // would fail.
    gat1400::Subscribe from_above;
    from_above.ID = "sub-up";
    from_above.FormID = "up-1";
    from_above.IsUP = true;
    Put(db, from_above);
    gat1400::Subscribe sent_down;
    sent_down.ID = "sub-down";
    sent_down.FormID = "low-1";
    Put(db, sent_down);
    gat1400::Disposition disposition;
    disposition.ID = "disp-1";
    disposition.FormID = "low-1";
    Put(db, disposition);
    // Both the ID "low-1" and the name "lower" contain the search text "low" of the lower
    // platforms case.
    gat1400::SubPlatform lower;
    lower.ID = "low-1";
    lower.Name = "lower";
    Put(db, lower);
    gat1400::Tollgate tollgate;
    tollgate.ID = "gate-1";
    tollgate.Status = "1";
    Put(db, tollgate);
    // The search text "gate" occurs in this name but not in the ID "dev-1", so the searches by ID
    // or name find the device through its name.
    device::Device camera;
    camera.ID = "dev-1";
    camera.Name = "gate camera";
    Put(db, camera);
    // Ties the device to the upper platform. The device lists narrowed to "up-1" and the list of
    // sharing rows both depend on it; without it they would come back empty and fail the count.
    device::APEShare share;
    share.ID = device::ShareID("up-1", "dev-1");
    share.PlatformID = "up-1";
    share.APEID = "dev-1";
    Put(db, share);
    device::Cascade upper;
    upper.ID = "up-1";
    Put(db, upper);
    aps::APS aps;
    aps.ID = "aps-1";
    Put(db, aps);
    dict::DictType type;
    // The code "kind" is the text that the dictionary case passes to its find.
    type.ID = "type-1";
    type.Code = "kind";
    type.Name = "kinds";
    ASSERT_TRUE(orm::Upsert(db, type));
    ioformat::ImportLogs import;
    import.Type = "device";
    import.CreatedAt = timeutil::Time::Now();
    ASSERT_TRUE(orm::Insert(db, import));
  }

  // gtest builds a new fixture for each test, so the database starts with just the rows of SetUp.
  // The traced handles are opened from its options and are locals of the test body, so they close
  // before it goes.
  std::unique_ptr<orm::testing::TestDatabase> t_;
};

// Each case runs one find through freshly traced stores, takes the statement that the find issued
// from the log, and asks the database for its plan. The case passes when the find counts one row,
// issued one read, and the plan contains no sort. A new paged list is covered by adding a matching
// row to the fixture and a case here.
TEST_F(PagedQueriesDb, EveryPageIsReadInTheOrderOfAnIndex) {
  using gat1400::kinds::Faces;
  using gat1400::kinds::MotorVehicles;
  using gat1400::kinds::NonMotorVehicles;
  using gat1400::kinds::Persons;
  // The object queries with each filter they take, the console's lists, upper platforms' lists.
  struct Case {
    std::string name;
    // Returns the count that the find reports. The common signature lets finds of different stores
    // and row types run in one loop.
    std::function<Result<int64_t>(TracedStores&)> find;
  };
  // Makes a case for one object kind. The Kind argument is an empty tag that selects the template
  // type, and since the filter's type follows from it, generic lambdas can be passed. The filter
  // is captured by copy because the argument is a temporary that is gone when the case runs.
  auto objects = [&]<class Kind>(Kind, const std::string& name,
                                 const std::function<void(typename Kind::FindInput&)>& filter) {
    return Case{name, [filter](TracedStores& s) -> Result<int64_t> {
                  typename Kind::FindInput in;
                  filter(in);
                  std::vector<typename Kind::Row> rows;
                  return s.gat1400->Rows<Kind>().Find(rows, in, DeepPage());
                }};
  };
  // One minute to each side of the stored time: 1717200000 gives StartAt 1717199940 and EndAt
  // 1717200060. The generic parameter lets object queries and notification records share it.
  auto in_range = [](auto& in) {
    in.StartAt = kCreated - 60;
    in.EndAt = kCreated + 60;
  };
  // Some cases capture in_range by reference, so they must run inside this body, as the loop below
  // does.
  std::vector<Case> cases = {
      objects(Faces{}, "faces", [](auto&) {}),
      objects(Faces{}, "faces of a device", [](auto& in) { in.DeviceID = "dev-1"; }),
      objects(Faces{}, "faces of a time range", in_range),
      objects(Faces{}, "faces of a device and a time range",
              [&](auto& in) {
                in.DeviceID = "dev-1";
                in_range(in);
              }),
      objects(Faces{}, "one face", [](auto& in) { in.ID = "object-1"; }),
      objects(Persons{}, "persons of a device", [](auto& in) { in.DeviceID = "dev-1"; }),
      objects(NonMotorVehicles{}, "non-motor vehicles", [](auto&) {}),
      objects(MotorVehicles{}, "motor vehicles of a time range", in_range),
      objects(MotorVehicles{}, "motor vehicles of a plate", [](auto& in) { in.PlateNo = "P-1"; }),
      objects(MotorVehicles{}, "motor vehicles of a plate and a device",
              [](auto& in) {
                in.PlateNo = "P-1";
                in.DeviceID = "dev-1";
              }),
      {"notification records of a platform",
       [&](TracedStores& s) {
         std::vector<gat1400::NotificationRecord> rows;
         gat1400::FindNotificationRecordInput in;
         in.UpID = "up-1";
         return s.gat1400->FindNotificationRecords(rows, in, DeepPage());
       }},
      {"notification records with every filter",
       [&](TracedStores& s) {
         std::vector<gat1400::NotificationRecord> rows;
         gat1400::FindNotificationRecordInput in;
         in.UpID = "up-1";
         // All these filters hold for the one stored record, so combining them must still give a
         // count of 1.
         in.DeviceID = in.Value = "dev-1";
         in.DeviceName = "gate";
         in.InfoIDs = "object-1";
         in_range(in);
         return s.gat1400->FindNotificationRecords(rows, in, DeepPage());
       }},
      {"received notifications of a subscription",
       [&](TracedStores& s) {
         std::vector<gat1400::SubscribeNotification> rows;
         gat1400::FindPlatformNotifyInput in;
         in.SubscribeID = "sub-1";
         return s.gat1400->FindSubscribeNotifications(rows, in, Pager());
       }},
      {"subscriptions of an upper platform",
       [&](TracedStores& s) {
         std::vector<gat1400::Subscribe> rows;
         gat1400::FindSubscribesInput in;
         in.UpID = "up-1";
         return s.gat1400->FindSubscribes(rows, in, DeepPage());
       }},
      {"subscriptions sent to a lower platform",
       [&](TracedStores& s) {
         std::vector<gat1400::Subscribe> rows;
         return s.gat1400->FindPlatformSubscribeByFormID(rows, {"low-1"}, Pager());
       }},
      {"dispositions sent to a lower platform",
       [&](TracedStores& s) {
         std::vector<gat1400::Disposition> rows;
         return s.gat1400->FindPlatformDispositionsByID(rows, {"low-1"}, Pager());
       }},
      {"lower platforms",
       [&](TracedStores& s) {
         std::vector<gat1400::SubPlatform> rows;
         gat1400::FindPlatformInput in;
         in.Value = "low";
         return s.gat1400->FindSubPlatform(rows, in, DeepPage());
       }},
      {"tollgates of a status",
       [&](TracedStores& s) {
         std::vector<gat1400::Tollgate> rows;
         gat1400::FindTollgateInput in;
         in.Status = "1";
         return s.gat1400->FindTollgates(rows, in, DeepPage());
       }},
      {"devices",
       [&](TracedStores& s) {
         std::vector<device::Device> rows;
         // The strings are given by position: the third field takes the search text and the fifth
         // the upper platform's ID, as the next three cases show. Reordering the fields of
         // FindInput could still compile while changing what these cases test.
         return s.devices->Find(rows, device::FindInput{DeepPage(), "", "", "", ""});
       }},
      {"devices by ID or name",
       [&](TracedStores& s) {
         std::vector<device::Device> rows;
         return s.devices->Find(rows, device::FindInput{DeepPage(), "", "gate", "", ""});
       }},
      {"devices shared with an upper platform",
       [&](TracedStores& s) {
         std::vector<device::Device> rows;
         return s.devices->Find(rows, device::FindInput{DeepPage(), "", "", "", "up-1"});
       }},
      {"devices shared with a platform, by ID or name",
       [&](TracedStores& s) {
         std::vector<device::Device> rows;
         return s.devices->Find(rows, device::FindInput{DeepPage(), "", "gate", "", "up-1"});
       }},
      {"sharing rows of an upper platform",
       [&](TracedStores& s) -> Result<int64_t> {
         std::vector<device::FindShareOutput> rows;
         // This find returns a status and no count, so the number of rows read stands in for it.
         if (auto st = s.devices->FindShareByPlatform(rows, {Pager(), "up-1"}); !st) {
           return Unexpected(st.error());
         }
         return static_cast<int64_t>(rows.size());
       }},
      {"upper platforms",
       [&](TracedStores& s) {
         std::vector<device::Cascade> rows;
         return s.devices->FindCascades(rows, Pager());
       }},
      {"access points",
       [&](TracedStores& s) {
         std::vector<aps::APS> rows;
         return s.aps->FindAPS(rows, {"", DeepPage()});
       }},
      {"dictionary types",
       [&](TracedStores& s) {
         std::vector<dict::DictType> rows;
         return s.dicts->FindDictType(rows, "kind", 20, 0);
       }},
      {"import history",
       [&](TracedStores& s) {
         std::vector<ioformat::ImportLogSummary> rows;
         return s.imports->FindHistory(rows, "device", 20, 0);
       }},
  };
  for (const auto& c : cases) {
    // Adds the case's name to every failure message of this iteration.
    SCOPED_TRACE(c.name);
    TracedStores stores(t_->options());
    // The constructor has already reported the error; this ends the whole test before a null store
    // is used.
    ASSERT_TRUE(stores.db);
    (void)stores.log.TakeReads();
    auto found = c.find(stores);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(*found, 1);  // the row stored for it: its page was read
    const auto reads = stores.log.TakeReads();
    // Without this check, a find that logged no read would skip the loop below and pass with no
    // plan examined.
    EXPECT_EQ(reads.size(), 1u);
    for (const auto& sql : reads) {
      // Explained over the fixture's own handle, so the plan query does not enter the log of the
      // traced stores.
      auto plan = orm::testing::QueryPlan(t_->db(), sql);
      ASSERT_TRUE(plan) << sql << ": " << plan.error().text();
      std::string text;
      // Joined only for the failure message, which then shows the statement with its whole plan.
      for (const auto& line : *plan) text += line + "\n";
      EXPECT_FALSE(orm::testing::PlanSorts(t_->dialect(), *plan)) << sql << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace morvane::app
