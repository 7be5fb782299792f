// Faces, persons and both kinds of vehicles in the store: saves, reads, deletes, the paged
// finds, the expiry reads and the statistics, on the database the run selects.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"
#include "pkg/json/json.h"

namespace morvane::gat1400db {
namespace {

using testing::At;
using testing::IDs;
using testing::kT0;
using testing::ObjectRow;
using testing::Page;

// A text field of each kind's object, to tell two saves apart.
template <class Row>
std::string& Name(Row& r) {
  if constexpr (requires { r.Ext.Name; }) {
    return r.Ext.Name;
  } else {
    return r.Ext.VehicleBrand;
  }
}

template <class Kind>
class Gat1400ObjectsDb : public testing::StoreTest {
 protected:
  using Row = typename Kind::Row;
  using Input = typename Kind::FindInput;

  gat1400::KindStorer<Kind>& rows() { return store().template Rows<Kind>(); }
  // Saves a row that must be written; returns the row it replaced.
  std::optional<Row> Save(const Row& row) {
    auto saved = rows().Save(row);
    EXPECT_TRUE(saved) << saved.error().text();
    if (!saved) return std::nullopt;
    EXPECT_EQ(*saved, gat1400::Saved::kWritten);
    return saved->replaced;
  }
};

using ObjectKinds =
    ::testing::Types<gat1400::kinds::Faces, gat1400::kinds::Persons, gat1400::kinds::MotorVehicles,
                     gat1400::kinds::NonMotorVehicles>;
TYPED_TEST_SUITE(Gat1400ObjectsDb, ObjectKinds);

TYPED_TEST(Gat1400ObjectsDb, SaveReplacesEveryColumnOfTheSameOwnersRowAndNoOtherRow) {
  using Row = typename TestFixture::Row;
  Row first = ObjectRow<Row>("obj-1", "dev-1", At(kT0));
  Name(first) = "first";
  first.Files = std::vector<std::string>{"images/2024060100/a_14.jpg"};
  EXPECT_EQ(this->Save(first), std::nullopt);
  // The owner decides, not the device the object names.
  Row second = ObjectRow<Row>("obj-1", "dev-9", At(kT0 + 60));
  second.OwnerID = "dev-1";
  Name(second) = "second";
  second.Files = std::vector<std::string>{};
  // The save hands back the row it replaced, whose files the caller may remove.
  auto replaced = this->Save(second);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(Name(*replaced), "first");
  EXPECT_EQ(replaced->Files, first.Files);
  Row other = ObjectRow<Row>("obj-1", "dev-1", At(kT0 + 120));
  other.OwnerID = "dev-2";
  Name(other) = "other owner";
  auto refused = this->rows().Save(other);
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_EQ(*refused, gat1400::Saved::kOtherOwner);
  EXPECT_EQ(refused->replaced, std::nullopt);

  EXPECT_EQ(this->template CountRows<Row>(), 1);
  auto got = this->rows().Get("obj-1");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->OwnerID, "dev-1");
  EXPECT_EQ(got->DeviceID, "dev-9");
  EXPECT_EQ(got->Files, std::vector<std::string>{});  // recorded empty, not unrecorded
  EXPECT_EQ(Name(*got), "second");
  EXPECT_EQ(json::Encode(got->Ext), json::Encode(second.Ext));
  EXPECT_EQ(got->CreatedAt, At(kT0 + 60));  // created_at is replaced too
  EXPECT_GT(got->UpdatedAt, At(kT0 + 60));  // and updated_at set to now
}

TYPED_TEST(Gat1400ObjectsDb, GetOfAMissingIDIsAnEmptyRowAndDeleteRemovesOnlyItsRow) {
  using Row = typename TestFixture::Row;
  this->Save(ObjectRow<Row>("keep", "dev-1", At(kT0)));
  this->Save(ObjectRow<Row>("drop", "dev-1", At(kT0)));

  auto missing = this->rows().Get("nothing-here");
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_EQ(missing->ID, "");
  EXPECT_EQ(json::Encode(missing->Ext), json::Encode(Row{}.Ext));

  ASSERT_TRUE(this->rows().Del("drop"));
  ASSERT_TRUE(this->rows().Del("drop"));  // no row is no error
  EXPECT_EQ(this->rows().Get("drop")->ID, "");
  EXPECT_EQ(this->rows().Get("keep")->ID, "keep");
}

// A deletion reads the row in its own transaction and deletes it only when its files went;
// with a cut-off, a row created after it (sent again since) is neither read nor deleted.
TYPED_TEST(Gat1400ObjectsDb, DeleteWithFilesHandsOverTheStoredRowAndDeletesItOnlyWhenTold) {
  using Row = typename TestFixture::Row;
  Row row = ObjectRow<Row>("obj", "dev-1", At(kT0 + 10));
  row.Files = std::vector<std::string>{"images/2024060100/a_14.jpg"};
  this->Save(row);
  std::vector<std::optional<std::vector<std::string>>> handed;
  auto removing = [&](bool gone) {
    return [&handed, gone](const Row& stored) {
      handed.push_back(stored.Files);
      return gone;
    };
  };
  ASSERT_TRUE(this->rows().DelWith("obj", std::nullopt, removing(false)));
  EXPECT_EQ(this->rows().Get("obj")->ID, "obj");  // a file stayed: so does the row
  ASSERT_TRUE(this->rows().DelWith("obj", At(kT0), removing(true)));
  EXPECT_EQ(this->rows().Get("obj")->ID, "obj");  // created after the cut-off
  ASSERT_TRUE(this->rows().DelWith("obj", At(kT0 + 10), removing(true)));
  EXPECT_EQ(this->rows().Get("obj")->ID, "");
  ASSERT_TRUE(this->rows().DelWith("obj", std::nullopt, removing(true)));  // none: no error
  EXPECT_EQ(handed, (std::vector<std::optional<std::vector<std::string>>>(2, row.Files)));
}

TYPED_TEST(Gat1400ObjectsDb, FindFiltersThenCountsAndPagesNewestFirst) {
  using Row = typename TestFixture::Row;
  using Input = typename TestFixture::Input;
  this->Save(ObjectRow<Row>("r1", "d1", At(kT0 + 10)));
  this->Save(ObjectRow<Row>("r2", "d1", At(kT0 + 20)));
  this->Save(ObjectRow<Row>("r3", "d2", At(kT0 + 30)));
  this->Save(ObjectRow<Row>("r4", "d1", At(kT0 + 40)));

  auto input = [](std::string device, std::string id, int64_t start, int64_t end) {
    Input in;
    in.DeviceID = std::move(device);
    in.ID = std::move(id);
    in.StartAt = start;
    in.EndAt = end;
    return in;
  };
  const struct {
    const char* name;
    Input in;
    page::Filter page;
    int64_t count;
    std::vector<std::string> ids;
  } cases[] = {
      {"no filter", input("", "", 0, 0), Page(10), 4, {"r4", "r3", "r2", "r1"}},
      {"device", input("d1", "", 0, 0), Page(10), 3, {"r4", "r2", "r1"}},
      {"id", input("", "r3", 0, 0), Page(10), 1, {"r3"}},
      {"range, both ends included", input("", "", kT0 + 20, kT0 + 30), Page(10), 2, {"r3", "r2"}},
      {"start 0 ignores the range",
       input("", "", 0, kT0 + 15),
       Page(10),
       4,
       {"r4", "r3", "r2", "r1"}},
      {"end 0 ignores the range",
       input("", "", kT0 + 35, 0),
       Page(10),
       4,
       {"r4", "r3", "r2", "r1"}},
      {"device and range", input("d1", "", kT0 + 15, kT0 + 45), Page(10), 2, {"r4", "r2"}},
      {"second page", input("", "", 0, 0), Page(3, 2), 4, {"r1"}},
      {"page past the end", input("", "", 0, 0), Page(3, 3), 4, {}},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows;
    auto n = this->rows().Find(rows, c.in, c.page);
    ASSERT_TRUE(n) << c.name << ": " << n.error().text();
    EXPECT_EQ(*n, c.count) << c.name;
    EXPECT_EQ(IDs(rows), c.ids) << c.name;
  }

  // Nothing matches: count 0, and the list keeps what it held.
  std::vector<Row> rows = {ObjectRow<Row>("sentinel", "", At(kT0))};
  auto n = this->rows().Find(rows, input("no-such-device", "", 0, 0), Page(10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"sentinel"});
}

TYPED_TEST(Gat1400ObjectsDb, ExpiryReadsEveryRowUpToTheCutOffOldestFirst) {
  using Row = typename TestFixture::Row;
  this->Save(ObjectRow<Row>("late", "d1", At(kT0 + 30)));
  this->Save(ObjectRow<Row>("at-cutoff", "d1", At(kT0 + 20)));
  this->Save(ObjectRow<Row>("early", "d2", At(kT0 + 10)));
  auto rows = this->rows().FindExpired(At(kT0 + 20), std::nullopt, -1);
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(IDs(*rows), (std::vector<std::string>{"early", "at-cutoff"}));
}

TYPED_TEST(Gat1400ObjectsDb, ExpiryReadsInBatchesThatGoOnAfterTheCursor) {
  using Row = typename TestFixture::Row;
  this->Save(ObjectRow<Row>("late", "d1", At(kT0 + 30)));
  for (const char* id : {"c", "a", "b"}) this->Save(ObjectRow<Row>(id, "d1", At(kT0 + 20)));
  this->Save(ObjectRow<Row>("early", "d1", At(kT0 + 10)));

  // Rows created at the same instant are ordered by ID, so no batch skips or repeats one.
  std::vector<std::vector<std::string>> batches;
  std::optional<gat1400::ExpiryCursor> after;
  for (int i = 0; i < 4; ++i) {
    auto rows = this->rows().FindExpired(At(kT0 + 20), after, 2);
    ASSERT_TRUE(rows) << rows.error().text();
    batches.push_back(IDs(*rows));
    if (rows->empty()) break;
    after = gat1400::ExpiryCursor{rows->back().CreatedAt, rows->back().ID};
  }
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"early", "a"}, {"b", "c"}, {}}));
}

class Gat1400StoreObjectsDb : public testing::StoreTest {
 protected:
  gat1400::KindStorer<gat1400::kinds::Faces>& Faces() {
    return store().Rows<gat1400::kinds::Faces>();
  }
};

// Senders that save one ID at the same moment: one row is written, and every other sender is
// told that the ID is taken.
TEST_F(Gat1400StoreObjectsDb, OfSendersSavingOneIDAtOnceOnlyOneWins) {
  constexpr int kDevices = 8;
  std::vector<Result<gat1400::SavedOver<Face>>> results(kDevices);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i) {
    threads.emplace_back([&, i] {
      results[i] = Faces().Save(ObjectRow<Face>("race", "dev-" + std::to_string(i), At(kT0)));
    });
  }
  for (auto& t : threads) t.join();
  std::vector<int> winners;
  for (int i = 0; i < kDevices; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().text();
    if (*results[i] == gat1400::Saved::kWritten) winners.push_back(i);
  }
  ASSERT_EQ(winners.size(), 1u);
  EXPECT_EQ(Faces().Get("race")->DeviceID, "dev-" + std::to_string(winners[0]));
}

// One owner's saves and deletions of one ID at the same moment, each save with files of its
// own: a save hands back the row it replaced and a deletion the row it deleted, each as it was
// at that moment, so every row saved is replaced or deleted exactly once, except the last,
// which stays: their files are all the files saved, none twice.
TEST_F(Gat1400StoreObjectsDb, OfOneOwnersSavesAndDeletionsOfOneIDEachEndsAnotherRow) {
  constexpr int kThreads = 8;
  constexpr int kSaves = 25;
  std::vector<std::vector<std::string>> ended(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        if (t % 4 == 3) {  // two deleters among the savers
          auto deleted = Faces().DelWith("one", std::nullopt, [&](const Face& stored) {
            ended[t].push_back(stored.Files.value().at(0));
            return true;
          });
          ASSERT_TRUE(deleted) << deleted.error().text();
          continue;
        }
        Face row = ObjectRow<Face>("one", "dev-1", At(kT0));
        row.Files = std::vector<std::string>{fmt::format("images/2024060100/{}-{}.jpg", t, i)};
        auto saved = Faces().Save(row);
        ASSERT_TRUE(saved) << saved.error().text();
        if (saved->replaced) ended[t].push_back(saved->replaced->Files.value().at(0));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::multiset<std::string> files;
  for (const auto& list : ended) files.insert(list.begin(), list.end());
  if (auto last = Faces().Get("one"); last && !last->ID.empty()) {
    files.insert(last->Files.value().at(0));
  }
  EXPECT_EQ(files.size(), static_cast<size_t>(6 * kSaves));
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size());
}

// Which names the rows created since a moment record, or hold in their text when they record
// no files; rows of every kind with files count, rows created earlier do not.
TEST_F(Gat1400StoreObjectsDb, DropNamedTakesOutWhatTheRowsSinceAMomentName) {
  Face face = ObjectRow<Face>("f", "dev-1", At(kT0 + 10));
  face.Files = std::vector<std::string>{"images/2024060100/face_14.jpg"};
  Put(face);
  Face old_face = ObjectRow<Face>("old", "dev-1", At(kT0 - 10));
  old_face.Files = std::vector<std::string>{"images/2024060100/old_14.jpg"};
  Put(old_face);
  // Stored before files were recorded: its object's text names its file.
  Person legacy = ObjectRow<Person>("p", "dev-1", At(kT0 + 10));
  legacy.Ext.SubImageList.SubImageInfoObject.emplace_back().Data =
      "/srv/images/2024060100/legacy_14.jpg";
  Put(legacy);
  Scene scene;
  scene.ID = "s";
  scene.CreatedAt = scene.UpdatedAt = At(kT0 + 10);
  scene.Files = std::vector<std::string>{"images/2024060101/scene_14.jpg"};
  Put(scene);

  std::set<std::string> names = {"2024060100/face_14.jpg", "2024060100/old_14.jpg",
                                 "2024060100/legacy_14.jpg", "2024060101/scene_14.jpg",
                                 "2024060100/none_14.jpg"};
  ASSERT_TRUE(store().DropNamed(names, At(kT0)));
  EXPECT_EQ(names, (std::set<std::string>{"2024060100/old_14.jpg", "2024060100/none_14.jpg"}));
}

// Scenes, things, dispositions and alarms are saved as the analysed kinds are: only over a row
// of their owner. Each reads back by ID, a missing one as an empty row.
TEST_F(Gat1400StoreObjectsDb, ScenesThingsDispositionsAndAlarmsKeepTheRowOfTheirOwner) {
  // The object's own DeviceID field tells the saves apart.
  auto row = [](auto kind, std::string sender, std::string mark) {
    decltype(kind) r;
    r.ID = "in-place";
    r.DeviceID = sender;
    r.OwnerID = std::move(sender);
    r.Ext.DeviceID = std::move(mark);
    return r;
  };
  for (const char* sender : {"dev-1", "dev-2", "dev-1"}) {
    ASSERT_TRUE(store().SaveScene(row(Scene{}, sender, sender)));
    ASSERT_TRUE(store().SaveThing(row(Thing{}, sender, sender)));
  }
  EXPECT_EQ(*store().SaveScene(row(Scene{}, "dev-2", "late")), gat1400::Saved::kOtherOwner);
  EXPECT_EQ(*store().SaveThing(row(Thing{}, "dev-1", "own")), gat1400::Saved::kWritten);
  auto scene = store().GetScene("in-place");
  auto thing = store().GetThing("in-place");
  ASSERT_TRUE(scene && thing);
  EXPECT_EQ(scene->DeviceID, "dev-1");
  EXPECT_EQ(scene->Ext.DeviceID, "dev-1");
  EXPECT_EQ(thing->Ext.DeviceID, "own");
  EXPECT_EQ(store().GetScene("missing")->ID, "");

  Disposition disposition;
  disposition.ID = "x-1";
  disposition.OwnerID = "low-1";
  disposition.Ext.DispositionID = "x-1";
  disposition.Ext.Title = "first";
  ASSERT_TRUE(store().SaveDisposition(disposition));
  disposition.Ext.Title = "second";
  EXPECT_EQ(*store().SaveDisposition(disposition), gat1400::Saved::kWritten);
  disposition.OwnerID = "low-2";
  disposition.Ext.Title = "other";
  EXPECT_EQ(*store().SaveDisposition(disposition), gat1400::Saved::kOtherOwner);
  EXPECT_EQ(store().GetDisposition("x-1")->Ext.Title, "second");
  EXPECT_EQ(store().GetDisposition("missing")->ID, "");

  DispositionNotification alarm;
  alarm.ID = "n-1";
  alarm.OwnerID = "low-1";
  EXPECT_EQ(*store().SaveDispositionNotification(alarm), gat1400::Saved::kWritten);
  EXPECT_EQ(*store().SaveDispositionNotification(alarm), gat1400::Saved::kWritten);
  alarm.OwnerID = "";  // the console
  EXPECT_EQ(*store().SaveDispositionNotification(alarm), gat1400::Saved::kOtherOwner);
}

TEST_F(Gat1400StoreObjectsDb, DefaultPagingReadsAtMostOneHundredRows) {
  auto st = db().Transaction([&](orm::Tx& tx) -> Status {
    for (int i = 0; i < 101; ++i) {
      Face row = ObjectRow<Face>("f" + std::to_string(i), "d1", At(kT0 + i));
      if (auto w = orm::Upsert(tx, row); !w) return w;
    }
    return {};
  });
  ASSERT_TRUE(st) << st.error().text();
  page::Filter unset;
  unset.RecordStartNo = 1;
  std::vector<Face> rows;
  auto n = store().Rows<gat1400::kinds::Faces>().Find(rows, {}, unset);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 101);
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front().ID, "f100");
  EXPECT_EQ(rows.back().ID, "f1");
}

TEST_F(Gat1400StoreObjectsDb, MotorVehiclesAlsoFilterByPlate) {
  MotorVehicle a = ObjectRow<MotorVehicle>("mv-1", "d1", At(kT0 + 1));
  a.PlateNo = "京A12345";
  MotorVehicle b = ObjectRow<MotorVehicle>("mv-2", "d1", At(kT0 + 2));
  b.PlateNo = "京A1234";
  ASSERT_TRUE(store().Rows<gat1400::kinds::MotorVehicles>().Save(a));
  ASSERT_TRUE(store().Rows<gat1400::kinds::MotorVehicles>().Save(b));
  FindMotorVehicleInput in;
  in.PlateNo = "京A1234";  // exact, not a prefix
  std::vector<MotorVehicle> rows;
  auto n = store().Rows<gat1400::kinds::MotorVehicles>().Find(rows, in, Page(10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"mv-2"});
}

TEST_F(Gat1400StoreObjectsDb, StatisticsCountTheFourTablesInTheRangeAndForTheDevice) {
  ASSERT_TRUE(Faces().Save(ObjectRow<Face>("f1", "d1", At(kT0))));
  ASSERT_TRUE(Faces().Save(ObjectRow<Face>("f2", "d1", At(kT0 + 100))));
  ASSERT_TRUE(Faces().Save(ObjectRow<Face>("f3", "d2", At(kT0 + 50))));
  ASSERT_TRUE(Faces().Save(ObjectRow<Face>("f-late", "d1", At(kT0 + 101))));
  ASSERT_TRUE(
      store().Rows<gat1400::kinds::Persons>().Save(ObjectRow<Person>("p1", "d1", At(kT0 + 50))));
  ASSERT_TRUE(store().Rows<gat1400::kinds::NonMotorVehicles>().Save(
      ObjectRow<NonMotorVehicle>("n1", "d2", At(kT0 + 1))));
  ASSERT_TRUE(store().Rows<gat1400::kinds::NonMotorVehicles>().Save(
      ObjectRow<NonMotorVehicle>("n-early", "d2", At(kT0 - 1))));

  struct Line {
    std::string tag, title;
    int64_t count;
    bool operator==(const Line&) const = default;
  };
  auto lines = [](const Statistics& s) {
    std::vector<Line> out;
    for (const auto& item : s.items) out.push_back({item.Tag, item.Title, item.Count});
    return out;
  };
  auto all = store().GetStatistics(At(kT0), At(kT0 + 100), "");
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(lines(*all), (std::vector<Line>{{"face", "人脸", 3},
                                            {"person", "人员", 1},
                                            {"motor_vehicle", "机动车", 0},
                                            {"non_motor_vehicle", "非机动车", 1}}));
  EXPECT_EQ(all->total, 5);

  auto d1 = store().GetStatistics(At(kT0), At(kT0 + 100), "d1");
  ASSERT_TRUE(d1) << d1.error().text();
  EXPECT_EQ(lines(*d1), (std::vector<Line>{{"face", "人脸", 2},
                                           {"person", "人员", 1},
                                           {"motor_vehicle", "机动车", 0},
                                           {"non_motor_vehicle", "非机动车", 0}}));
  EXPECT_EQ(d1->total, 3);
}

// The count of the day follows the owner column, not the device the object names.
TEST_F(Gat1400StoreObjectsDb, TheOwnersCountTakesItsRowsOfEveryKindInTheRange) {
  auto stored_by = [](auto row, const char* owner) {
    row.OwnerID = owner;
    return row;
  };
  ASSERT_TRUE(Faces().Save(stored_by(ObjectRow<Face>("f1", "d2", At(kT0)), "d1")));
  ASSERT_TRUE(Faces().Save(stored_by(ObjectRow<Face>("f2", "d1", At(kT0 + 100)), "d1")));
  ASSERT_TRUE(Faces().Save(stored_by(ObjectRow<Face>("f-late", "d1", At(kT0 + 101)), "d1")));
  ASSERT_TRUE(Faces().Save(stored_by(ObjectRow<Face>("f3", "d1", At(kT0 + 50)), "d2")));
  ASSERT_TRUE(
      store().Rows<gat1400::kinds::Persons>().Save(ObjectRow<Person>("p1", "d1", At(kT0 + 50))));
  ASSERT_TRUE(store().Rows<gat1400::kinds::MotorVehicles>().Save(
      ObjectRow<MotorVehicle>("m1", "d1", At(kT0 + 1))));
  ASSERT_TRUE(store().Rows<gat1400::kinds::NonMotorVehicles>().Save(
      ObjectRow<NonMotorVehicle>("n-early", "d1", At(kT0 - 1))));

  const struct {
    const char* owner;
    int64_t count;
  } cases[] = {{"d1", 4}, {"d2", 1}, {"", 0}, {"nobody", 0}};
  for (const auto& c : cases) {
    auto n = store().CountOwned(At(kT0), At(kT0 + 100), c.owner);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, c.count) << c.owner;
  }
  Exec("DROP TABLE persons");
  EXPECT_FALSE(store().CountOwned(At(kT0), At(kT0 + 100), "d1"));
}

TEST_F(Gat1400StoreObjectsDb, DatabaseErrorsAreReturnedAndLeaveTheListAlone) {
  Exec("DROP TABLE persons");
  auto stats = store().GetStatistics(At(kT0), At(kT0 + 1), "");
  EXPECT_FALSE(stats);  // faces counted, persons failed: the call fails

  Exec("DROP TABLE faces");
  std::vector<Face> rows = {ObjectRow<Face>("sentinel", "", At(kT0))};
  EXPECT_FALSE(Faces().Find(rows, {}, Page(10)));
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"sentinel"});
  EXPECT_FALSE(Faces().Get("f1"));
  EXPECT_FALSE(Faces().Save(ObjectRow<Face>("f1", "d1", At(kT0))));
  EXPECT_FALSE(Faces().Del("f1"));
  EXPECT_FALSE(Faces().FindExpired(At(kT0), std::nullopt, 10));
}

TEST_F(Gat1400StoreObjectsDb, ARowWithoutIDIsInsertedNotMergedIntoAnother) {
  Face anonymous = ObjectRow<Face>("", "d1", At(kT0));
  ASSERT_TRUE(Faces().Save(anonymous));
  auto again = Faces().Save(anonymous);
  ASSERT_FALSE(again);
  EXPECT_TRUE(orm::IsErrDuplicatedKey(again.error())) << again.error().text();
  EXPECT_EQ(CountRows<Face>(), 1);
}

}  // namespace
}  // namespace morvane::gat1400db
