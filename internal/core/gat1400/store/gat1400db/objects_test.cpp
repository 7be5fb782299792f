// Faces, persons and both kinds of vehicles in the store: saves, reads, deletes, the paged
// finds, the expiry reads and the statistics, on the database the run selects.
#include <gtest/gtest.h>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"
#include "pkg/json/json.h"

namespace morvane::gat1400db {
namespace {

using testing::At;
using testing::IDs;
using testing::kT0;
using testing::ObjectRow;
using testing::Page;

// The store's operations on one object table, so that one test body covers the four.
template <class Row>
struct Ops;
template <>
struct Ops<Face> {
  using Input = FindFacesInput;
  static Status Save(DB& s, const Face& r) { return s.SaveFace(r); }
  static Result<Face> Get(DB& s, std::string_view id) { return s.GetFace(id); }
  static Status Del(DB& s, std::string_view id) { return s.DelFace(id); }
  static Result<int64_t> Find(DB& s, std::vector<Face>& rows, const Input& in,
                              const page::Filter& f) {
    return s.FindFaces(rows, in, f);
  }
  static Result<std::vector<Face>> Expired(DB& s, timeutil::Time t) {
    return s.FindFacesByExpire(t);
  }
  static void SetName(Face& r, std::string name) { r.Ext.Name = std::move(name); }
  static const std::string& Name(const Face& r) { return r.Ext.Name; }
};
template <>
struct Ops<Person> {
  using Input = FindPersonsInput;
  static Status Save(DB& s, const Person& r) { return s.SavePerson(r); }
  static Result<Person> Get(DB& s, std::string_view id) { return s.GetPerson(id); }
  static Status Del(DB& s, std::string_view id) { return s.DelPerson(id); }
  static Result<int64_t> Find(DB& s, std::vector<Person>& rows, const Input& in,
                              const page::Filter& f) {
    return s.FindPersons(rows, in, f);
  }
  static Result<std::vector<Person>> Expired(DB& s, timeutil::Time t) {
    return s.FindPersonsByExpire(t);
  }
  static void SetName(Person& r, std::string name) { r.Ext.Name = std::move(name); }
  static const std::string& Name(const Person& r) { return r.Ext.Name; }
};
template <>
struct Ops<MotorVehicle> {
  using Input = FindMotorVehicleInput;
  static Status Save(DB& s, const MotorVehicle& r) { return s.SaveMotorVehicle(r); }
  static Result<MotorVehicle> Get(DB& s, std::string_view id) { return s.GetMotorVehicle(id); }
  static Status Del(DB& s, std::string_view id) { return s.DelMotorVehicle(id); }
  static Result<int64_t> Find(DB& s, std::vector<MotorVehicle>& rows, const Input& in,
                              const page::Filter& f) {
    return s.FindMotorVehicles(rows, in, f);
  }
  static Result<std::vector<MotorVehicle>> Expired(DB& s, timeutil::Time t) {
    return s.FindMotorVehiclesByExpire(t);
  }
  static void SetName(MotorVehicle& r, std::string name) { r.Ext.VehicleBrand = std::move(name); }
  static const std::string& Name(const MotorVehicle& r) { return r.Ext.VehicleBrand; }
};
template <>
struct Ops<NonMotorVehicle> {
  using Input = FindNonMotorVehiclesInput;
  static Status Save(DB& s, const NonMotorVehicle& r) { return s.SaveNonMotorVehicle(r); }
  static Result<NonMotorVehicle> Get(DB& s, std::string_view id) {
    return s.GetNonMotorVehicle(id);
  }
  static Status Del(DB& s, std::string_view id) { return s.DelNonMotorVehicle(id); }
  static Result<int64_t> Find(DB& s, std::vector<NonMotorVehicle>& rows, const Input& in,
                              const page::Filter& f) {
    return s.FindNonMotorVehicles(rows, in, f);
  }
  static Result<std::vector<NonMotorVehicle>> Expired(DB& s, timeutil::Time t) {
    return s.FindNonMotorVehiclesByExpire(t);
  }
  static void SetName(NonMotorVehicle& r, std::string name) {
    r.Ext.VehicleBrand = std::move(name);
  }
  static const std::string& Name(const NonMotorVehicle& r) { return r.Ext.VehicleBrand; }
};

template <class Row>
class Gat1400ObjectsDb : public testing::StoreTest {
 protected:
  using O = Ops<Row>;
  using Input = typename O::Input;

  void Save(const Row& row) {
    auto st = O::Save(store(), row);
    ASSERT_TRUE(st) << st.error().text();
  }
};

using ObjectRows = ::testing::Types<Face, Person, MotorVehicle, NonMotorVehicle>;
TYPED_TEST_SUITE(Gat1400ObjectsDb, ObjectRows);

TYPED_TEST(Gat1400ObjectsDb, SaveReplacesEveryColumnOfTheRowWithTheSameID) {
  using O = typename TestFixture::O;
  TypeParam first = ObjectRow<TypeParam>("obj-1", "dev-1", At(kT0));
  O::SetName(first, "first");
  this->Save(first);
  TypeParam second = ObjectRow<TypeParam>("obj-1", "dev-2", At(kT0 + 60));
  O::SetName(second, "second");
  this->Save(second);

  EXPECT_EQ(this->template CountRows<TypeParam>(), 1);
  auto got = O::Get(this->store(), "obj-1");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->DeviceID, "dev-2");
  EXPECT_EQ(O::Name(*got), "second");
  EXPECT_EQ(json::Encode(got->Ext), json::Encode(second.Ext));
  EXPECT_EQ(got->CreatedAt, At(kT0 + 60));  // created_at is replaced too
  EXPECT_GT(got->UpdatedAt, At(kT0 + 60));  // and updated_at set to now
}

TYPED_TEST(Gat1400ObjectsDb, GetOfAMissingIDIsAnEmptyRowAndDeleteRemovesOnlyItsRow) {
  using O = typename TestFixture::O;
  this->Save(ObjectRow<TypeParam>("keep", "dev-1", At(kT0)));
  this->Save(ObjectRow<TypeParam>("drop", "dev-1", At(kT0)));

  auto missing = O::Get(this->store(), "nothing-here");
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_EQ(missing->ID, "");
  EXPECT_EQ(json::Encode(missing->Ext), json::Encode(TypeParam{}.Ext));

  ASSERT_TRUE(O::Del(this->store(), "drop"));
  ASSERT_TRUE(O::Del(this->store(), "drop"));  // no row is no error
  EXPECT_EQ(O::Get(this->store(), "drop")->ID, "");
  EXPECT_EQ(O::Get(this->store(), "keep")->ID, "keep");
}

TYPED_TEST(Gat1400ObjectsDb, FindFiltersThenCountsAndPagesNewestFirst) {
  using O = typename TestFixture::O;
  using Input = typename TestFixture::Input;
  this->Save(ObjectRow<TypeParam>("r1", "d1", At(kT0 + 10)));
  this->Save(ObjectRow<TypeParam>("r2", "d1", At(kT0 + 20)));
  this->Save(ObjectRow<TypeParam>("r3", "d2", At(kT0 + 30)));
  this->Save(ObjectRow<TypeParam>("r4", "d1", At(kT0 + 40)));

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
    std::vector<TypeParam> rows;
    auto n = O::Find(this->store(), rows, c.in, c.page);
    ASSERT_TRUE(n) << c.name << ": " << n.error().text();
    EXPECT_EQ(*n, c.count) << c.name;
    EXPECT_EQ(IDs(rows), c.ids) << c.name;
  }

  // Nothing matches: count 0, and the list keeps what it held.
  std::vector<TypeParam> rows = {ObjectRow<TypeParam>("sentinel", "", At(kT0))};
  auto n = O::Find(this->store(), rows, input("no-such-device", "", 0, 0), Page(10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"sentinel"});
}

TYPED_TEST(Gat1400ObjectsDb, ExpiryReadsEveryRowUpToTheCutOffOldestFirst) {
  using O = typename TestFixture::O;
  this->Save(ObjectRow<TypeParam>("late", "d1", At(kT0 + 30)));
  this->Save(ObjectRow<TypeParam>("at-cutoff", "d1", At(kT0 + 20)));
  this->Save(ObjectRow<TypeParam>("early", "d2", At(kT0 + 10)));
  auto rows = O::Expired(this->store(), At(kT0 + 20));
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(IDs(*rows), (std::vector<std::string>{"early", "at-cutoff"}));
}

class Gat1400StoreObjectsDb : public testing::StoreTest {};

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
  auto n = store().FindFaces(rows, {}, unset);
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
  ASSERT_TRUE(store().SaveMotorVehicle(a));
  ASSERT_TRUE(store().SaveMotorVehicle(b));
  FindMotorVehicleInput in;
  in.PlateNo = "京A1234";  // exact, not a prefix
  std::vector<MotorVehicle> rows;
  auto n = store().FindMotorVehicles(rows, in, Page(10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"mv-2"});
}

TEST_F(Gat1400StoreObjectsDb, StatisticsCountTheFourTablesInTheRangeAndForTheDevice) {
  ASSERT_TRUE(store().SaveFace(ObjectRow<Face>("f1", "d1", At(kT0))));
  ASSERT_TRUE(store().SaveFace(ObjectRow<Face>("f2", "d1", At(kT0 + 100))));
  ASSERT_TRUE(store().SaveFace(ObjectRow<Face>("f3", "d2", At(kT0 + 50))));
  ASSERT_TRUE(store().SaveFace(ObjectRow<Face>("f-late", "d1", At(kT0 + 101))));
  ASSERT_TRUE(store().SavePerson(ObjectRow<Person>("p1", "d1", At(kT0 + 50))));
  ASSERT_TRUE(store().SaveNonMotorVehicle(ObjectRow<NonMotorVehicle>("n1", "d2", At(kT0 + 1))));
  ASSERT_TRUE(
      store().SaveNonMotorVehicle(ObjectRow<NonMotorVehicle>("n-early", "d2", At(kT0 - 1))));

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

TEST_F(Gat1400StoreObjectsDb, DatabaseErrorsAreReturnedAndLeaveTheListAlone) {
  Exec("DROP TABLE persons");
  auto stats = store().GetStatistics(At(kT0), At(kT0 + 1), "");
  EXPECT_FALSE(stats);  // faces counted, persons failed: the call fails

  Exec("DROP TABLE faces");
  std::vector<Face> rows = {ObjectRow<Face>("sentinel", "", At(kT0))};
  EXPECT_FALSE(store().FindFaces(rows, {}, Page(10)));
  EXPECT_EQ(IDs(rows), std::vector<std::string>{"sentinel"});
  EXPECT_FALSE(store().GetFace("f1"));
  EXPECT_FALSE(store().SaveFace(ObjectRow<Face>("f1", "d1", At(kT0))));
  EXPECT_FALSE(store().DelFace("f1"));
  EXPECT_FALSE(store().FindFacesByExpire(At(kT0)));
}

TEST_F(Gat1400StoreObjectsDb, ARowWithoutIDIsInsertedNotMergedIntoAnother) {
  Face anonymous = ObjectRow<Face>("", "d1", At(kT0));
  ASSERT_TRUE(store().SaveFace(anonymous));
  auto again = store().SaveFace(anonymous);
  ASSERT_FALSE(again);
  EXPECT_TRUE(orm::IsErrDuplicatedKey(again.error())) << again.error().text();
  EXPECT_EQ(CountRows<Face>(), 1);
}

}  // namespace
}  // namespace morvane::gat1400db
