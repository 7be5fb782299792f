// The device rules over the real store, on the database the test run selects.
#include "internal/core/device/core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "internal/core/device/test_support.h"

namespace morvane::device {
namespace {

using testing::ApeID;
using testing::At;
using testing::DeviceDbTest;
using ::testing::UnorderedElementsAreArray;
using testing::ValidAPE;

// Each case starts from a valid object with a free ID and spoils it. Device 1 is stored first so
// that the last case has an ID to collide with; the other cases never reach the store, since a
// rule refuses each of them.
TEST_F(DeviceDbTest, CreateChecksInOrderAndTheFirstFailureAnswers) {
  ASSERT_TRUE(core_->Create(ValidAPE(ApeID(1), "first")));
  struct Case {
    const char* name;
    std::function<void(APEObject&)> change;
    std::string msg;
    std::vector<std::string> details;
  };
  const std::string bad_request = web::ErrBadRequest.Message();
  // Where a case breaks two rules, the expected text shows which one answers. A 19-character ID
  // with no password reports only the password, because the two presence checks end the matter
  // before the length rule. The kind case needs a full 20 characters, with 120 in place of 119 at
  // positions 11 to 13, to get past that rule.
  const Case cases[] = {
      {"both empty, one failure with both details",
       [](APEObject& a) { a.ApeID = a.UserId = a.Password = ""; },
       bad_request,
       {"ApeID 设备ID不能为空", "Password 密码不能为空"}},
      {"empty password before the length rule",
       [](APEObject& a) { a.ApeID = a.UserId = ApeID(2).substr(1), a.Password = ""; },
       bad_request,
       {"Password 密码不能为空"}},
      {"19 characters",
       [](APEObject& a) { a.ApeID = a.UserId = ApeID(2).substr(1); },
       "设备ID应是20位",
       {}},
      {"21 characters",
       [](APEObject& a) { a.ApeID = a.UserId = ApeID(2) + "0"; },
       "设备ID应是20位",
       {}},
      {"kind 120",
       [](APEObject& a) { a.ApeID = a.UserId = "34020000001200000002"; },
       "设备ID的11~13为应是119",
       {}},
      {"account differs",
       [](APEObject& a) { a.UserId = ApeID(3); },
       "设备ID和用户账号必须一致",
       {}},
      {"taken ID",
       [](APEObject& a) { a.ApeID = a.UserId = ApeID(1), a.Name = "second"; },
       "设备 ID 已存在",
       {}},
  };
  for (const auto& tc : cases) {
    APEObject ape = ValidAPE(ApeID(2));
    tc.change(ape);
    auto got = core_->Create(ape);
    ASSERT_FALSE(got) << tc.name;
    EXPECT_EQ(got.error().Reason(), web::ErrBadRequest.Reason()) << tc.name;
    EXPECT_EQ(got.error().Message(), tc.msg) << tc.name;
    EXPECT_THAT(got.error().Details(), UnorderedElementsAreArray(tc.details)) << tc.name;
  }
  // Nothing but the first device was stored, and it is as it was.
  auto rows = All<Device>();
  ASSERT_EQ(rows.size(), 1u);
  // The taken-ID case sent the name "second", so finding "first" shows that the refused insert did
  // not overwrite the row.
  EXPECT_EQ(rows[0].Name, "first");
}

// The same bad text is tried through Create, CreateMany and Update, which share CheckFileTexts.
// The message must name the field and quote the offending character, leaving out the representable
// text around it.
TEST_F(DeviceDbTest, EveryWriteRefusesTextsTheDeviceFileCannotHoldNamingTheField) {
  ASSERT_TRUE(core_->Create(ValidAPE(ApeID(1), "北门")));
  const struct {
    std::function<void(APEObject&)> change;
    std::string msg;
  } cases[] = {
      {[](APEObject& a) { a.Name = "表情\xF0\x9F\x98\x80"; },
       "Name 字符 \"\xF0\x9F\x98\x80\" 无法以 GBK 编码"},
      {[](APEObject& a) { a.Place = "\xE2\x80\xA2点"; },
       "Place 字符 \"\xE2\x80\xA2\" 无法以 GBK 编码"},
      {[](APEObject& a) { a.MonitorDirection = "\xC3\x9F"; },
       "MonitorDirection 字符 \"\xC3\x9F\" 无法以 GBK 编码"},
      {[](APEObject& a) { a.OwnerApsID = "\xF0\xA0\xAE\xB7野家"; },
       "OwnerApsID 字符 \"\xF0\xA0\xAE\xB7\" 无法以 GBK 编码"},
      // What a GBK file read with bytes that are not GBK gives.
      {[](APEObject& a) { a.Password = "pw\xEF\xBF\xBD"; },
       "Password 字符 \"\xEF\xBF\xBD\" 无法以 GBK 编码"},
  };
  for (const auto& tc : cases) {
    APEObject ape = ValidAPE(ApeID(2));
    tc.change(ape);
    auto created = core_->Create(ape);
    ASSERT_FALSE(created) << tc.msg;
    EXPECT_EQ(created.error().Reason(), web::ErrBadRequest.Reason());
    EXPECT_EQ(created.error().Message(), tc.msg);
    // A valid device sits beside the bad one, showing that a refusal in a bulk call stays with its
    // own entry.
    auto many = core_->CreateMany({ValidAPE(ApeID(3)), ape});
    ASSERT_TRUE(many[0]);
    ASSERT_FALSE(many[1]) << tc.msg;
    EXPECT_EQ(many[1].error().Message(), tc.msg);
    APEObject edit = ValidAPE(ApeID(1), "北门");
    tc.change(edit);
    auto edited = core_->Update(edit);
    ASSERT_FALSE(edited) << tc.msg;
    EXPECT_EQ(edited.error().Message(), tc.msg);
    // Device 3 was really written by the bulk call; without this removal the next round would fail
    // on a taken ID, and the final count of one row would be wrong.
    ASSERT_TRUE(core_->Delete(ApeID(3)));
  }
  EXPECT_EQ(Row(ApeID(1)).Name, "北门");
  EXPECT_EQ(All<Device>().size(), 1u);
  // A text the file has no column for is not the file's concern.
  APEObject times = ValidAPE(ApeID(4), "南门 cam");
  times.RegisteredAt = "\xF0\x9F\x98\x80";
  EXPECT_TRUE(core_->Create(times));
  // Nor may automatic registration store a shared password that the file cannot hold.
  config::Gat1400 settings;
  // Both conditions for automatic registration are met, so Register goes on to AutoRegister, where
  // the text check refuses the password. Register wraps that refusal, hence ErrStore rather than
  // ErrBadRequest.
  settings.auto_register = true;
  settings.cascade.password = "pass\xF0\x9F\x98\x80";
  auto registered = core_->Register(ApeID(5), settings);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().Reason(), web::ErrStore.Reason());
  EXPECT_EQ(All<Device>().size(), 2u);
}

// One list mixes four kinds of refusal with valid devices: an ID stored before, a broken rule, a
// failing insert and a repeated ID. Results are matched by input index, which is the device number
// less one up to index 199.
TEST_F(DeviceDbTest, CreateManyGivesEachDeviceItsOwnResult) {
  ASSERT_TRUE(core_->Create(ValidAPE(ApeID(1), "stored before")));
  RefuseInserts("devices", "id", ApeID(150));
  std::vector<APEObject> in;
  for (int n = 1; n <= 200; ++n) in.push_back(ValidAPE(ApeID(n), "cam " + std::to_string(n)));
  in[9].UserId = ApeID(999);  // device 10: the account rule
  in.push_back(ValidAPE(ApeID(20), "listed twice"));

  const auto results = core_->CreateMany(in);
  ASSERT_EQ(results.size(), in.size());
  std::map<size_t, std::string> failed;
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i]) failed[i] = results[i].error().Message();
  }
  const std::map<size_t, std::string> expected = {
      {0, "设备 ID 已存在"},            // stored before
      {9, "设备ID和用户账号必须一致"},  // refused by the rules
      {149, web::ErrStore.Message()},   // its batch failed; the others of it went in
      {200, "设备 ID 已存在"},          // the second time in the list
  };
  EXPECT_EQ(failed, expected);
  // Of the 201 objects, those at indices 0, 9, 149 and 200 fail, leaving 197 new rows beside
  // device 1.
  EXPECT_EQ(All<Device>().size(), 198u);  // 1 before, 197 now
  EXPECT_EQ(Row(ApeID(1)).Name, "stored before");
  EXPECT_EQ(Row(ApeID(20)).Name, "cam 20");
  EXPECT_EQ(Row(ApeID(200)).MaxCount, kUnlimited);
}

TEST_F(DeviceDbTest, CreatedDeviceHasNoLimitWhateverTheBodySaysAndKeepsTheWholeObject) {
  APEObject ape = ValidAPE(ApeID(1));
  // A limit other than the default makes visible whether the body's value leaks into the row: 50
  // has to stay in Ext while the row and the listing say -1.
  ape.MaxCount = 50;
  ape.Place = "north gate";
  ape.Longitude = 120.125;
  auto created = core_->Create(ape);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->MaxCount, -1);

  Device row = Row(ApeID(1));
  EXPECT_EQ(row.MaxCount, -1);
  EXPECT_EQ(row.Name, "gate camera");
  EXPECT_EQ(row.Ext.Place, "north gate");
  EXPECT_EQ(row.Ext.Longitude, 120.125);
  EXPECT_EQ(row.Ext.MaxCount, 50);  // the object is stored unchanged
  EXPECT_FALSE(row.CreatedAt.IsZero());

  // The listing reports the row's limit, not the object's.
  auto page = core_->FindAPEs({});
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].MaxCount, -1);
}

TEST_F(DeviceDbTest, UpdateReplacesObjectAndNameAndKeepsTheLimit) {
  ASSERT_TRUE(core_->Create(ValidAPE(ApeID(1))));
  // The limit is moved off -1 first; otherwise an update that reset it to the creation value would
  // go unnoticed.
  ASSERT_TRUE(core_->UpdateMaxCount(ApeID(1), 30));
  APEObject edit = ValidAPE(ApeID(1), "renamed");
  edit.Place = "east";
  auto saved = core_->Update(edit);
  ASSERT_TRUE(saved) << saved.error().text();
  Device row = Row(ApeID(1));
  EXPECT_EQ(row.Name, "renamed");
  EXPECT_EQ(row.Ext.Place, "east");
  EXPECT_EQ(row.MaxCount, 30);
  EXPECT_EQ(saved->MaxCount, 30);

  // A limit change leaves the object alone.
  ASSERT_TRUE(core_->UpdateMaxCount(ApeID(1), 0));
  EXPECT_EQ(Row(ApeID(1)).Ext.Place, "east");
  EXPECT_EQ(Row(ApeID(1)).MaxCount, 0);
}

// ChangeDevice singles out duplicate keys alone, so a missing row comes back as ErrStore, whereas
// GetDevices answers ErrNotFound. Neither call may create the row.
TEST_F(DeviceDbTest, ChangesOfADeviceWithoutRowAreStoreErrors) {
  auto edit = core_->Update(ValidAPE(ApeID(9)));
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().Reason(), web::ErrStore.Reason());
  auto limit = core_->UpdateMaxCount(ApeID(9), 5);
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().Reason(), web::ErrStore.Reason());
  EXPECT_TRUE(All<Device>().empty());
}

TEST_F(DeviceDbTest, LockedChangesOfOneDeviceApplyOneAfterTheOther) {
  ASSERT_TRUE(core_->Create(ValidAPE(ApeID(1))));
  constexpr int kRounds = 25;
  // Each change reads the limit and writes it back one higher, pausing in between so that
  // the other thread's change overlaps: one that did not wait for the other's commit would
  // lose an increment.
  auto bump = [&] {
    for (int i = 0; i < kRounds; ++i) {
      Device out;
      // This goes to the store directly because UpdateMaxCount sets a fixed value and could not
      // show a lost increment.
      EXPECT_TRUE(store_->UpdatesWithLock(out, ApeID(1), [](Device& d) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++d.MaxCount;
      }));
    }
  };
  std::thread first(bump);
  std::thread second(bump);
  first.join();
  second.join();
  // Two threads of 25 rounds add 50 to the starting -1, so the limit must end at 49.
  EXPECT_EQ(Row(ApeID(1)).MaxCount, kUnlimited + 2 * kRounds);
}

TEST_F(DeviceDbTest, GetAndDeleteByID) {
  ASSERT_TRUE(core_->Create(ValidAPE(ApeID(1))));
  auto missing = core_->GetDevices(ApeID(2));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Reason(), web::ErrNotFound.Reason());

  // Deleting an unknown ID succeeds; the empty ID in the returned row is how a caller tells that
  // nothing was removed.
  auto none = core_->Delete(ApeID(2));
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_EQ(none->ID, "");
  auto gone = core_->Delete(ApeID(1));
  ASSERT_TRUE(gone) << gone.error().text();
  EXPECT_EQ(gone->ID, ApeID(1));
  EXPECT_EQ(gone->Ext.Password, "Dev#Secret1");
  EXPECT_TRUE(All<Device>().empty());
  auto count = core_->GetDeviceCount();
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0);
}

// Twelve devices, the newest last: ApeID(1) "cam 1" ... ApeID(12) "cam 12".
class DeviceQueryDbTest : public DeviceDbTest {
 protected:
  void SetUp() override {
    DeviceDbTest::SetUp();
    for (int i = 1; i <= 12; ++i) PutDevice(ApeID(i), "cam " + std::to_string(i), At(i));
  }
  // The device IDs of the page, as their numbers, and the total.
  std::pair<std::vector<int>, int64_t> Query(FindInput in) {
    auto page = core_->FindAPEs(std::move(in));
    EXPECT_TRUE(page) << page.error().text();
    // ASSERT_TRUE cannot be used in a function that returns a value, so EXPECT_TRUE records the
    // failure and this return keeps a failed page from being read.
    if (!page) return {};
    std::vector<int> numbers;
    // The last six digits hold the number; stoi drops the leading zeros.
    for (const auto& ape : page->items) numbers.push_back(std::stoi(ape.ApeID.substr(14)));
    return {numbers, page->total};
  }
};

TEST_F(DeviceQueryDbTest, FiltersAndPages) {
  auto in = [](int64_t max, int64_t page_num, int64_t start, std::string value = "",
               std::string ids = "") {
    FindInput f;
    f.Filter.MaxNumRecordReturn = max, f.Filter.PageRecordNum = page_num;
    f.Filter.RecordStartNo = start;
    f.Value = std::move(value), f.IDs = std::move(ids);
    return f;
  };
  struct Case {
    const char* name;
    FindInput in;
    std::vector<int> ids;
    int64_t total;
  };
  const std::string two_and_five = ApeID(2) + "," + ApeID(5);
  // The total counts every match, not the page: the second page of five skips 12 to 8 and lists 7
  // to 3 with total 12. The fragment "cam 1" also matches cam 10, 11 and 12, giving four. An
  // underscore stands for itself, not for any character, so "cam _" finds nothing.
  const Case cases[] = {
      {"newest first", in(0, 3, 1), {12, 11, 10}, 12},
      {"start 0 is the first page", in(0, 3, 0), {12, 11, 10}, 12},
      {"second page", in(0, 5, 2), {7, 6, 5, 4, 3}, 12},
      {"page size from MaxNumRecordReturn", in(5, 0, 1), {12, 11, 10, 9, 8}, 12},
      {"PageRecordNum before MaxNumRecordReturn", in(5, 2, 1), {12, 11}, 12},
      {"100 by default", in(0, 0, 0), {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 12},
      {"value as exact ID", in(0, 0, 0, ApeID(3)), {3}, 1},
      {"value as name fragment", in(0, 0, 0, "cam 1"), {12, 11, 10, 1}, 4},
      {"value wildcards match themselves", in(0, 0, 0, "cam _"), {}, 0},
      {"ids", in(0, 0, 0, "", two_and_five), {5, 2}, 2},
      {"ids and value together", in(0, 0, 0, "cam 5", two_and_five), {5}, 1},
      {"ids beginning with a comma apply no condition",
       in(0, 2, 1, "", "," + ApeID(2)),
       {12, 11},
       12},
  };
  for (const auto& tc : cases) {
    auto [ids, total] = Query(tc.in);
    EXPECT_EQ(ids, tc.ids) << tc.name;
    EXPECT_EQ(total, tc.total) << tc.name;
  }
}

TEST_F(DeviceQueryDbTest, AnUpperPlatformSeesOnlyItsSharedDevices) {
  FindInput in;
  in.UpID = "34020000005030000009";
  // Both filters would match device 1 in an ordinary query, so the empty answer comes from the
  // platform having no shares.
  in.IDs = ApeID(1);
  in.Value = "cam";
  auto none = Query(in);
  EXPECT_TRUE(none.first.empty());
  EXPECT_EQ(none.second, 0);

  EditShareInfoInput share;
  share.Platform = in.UpID;
  share.Devices = {ApeID(4), ApeID(9)};
  ASSERT_TRUE(core_->EditShareInfo(share));
  in.IDs = ApeID(1);  // ignored on behalf of a platform
  in.Value = "";
  // The IDs name device 1, which is not shared: had they been applied, the result would be empty
  // instead of 9 and 4.
  auto shared = Query(in);
  EXPECT_EQ(shared.first, (std::vector<int>{9, 4}));
  EXPECT_EQ(shared.second, 2);
}

config::Gat1400 Settings(bool auto_register, std::string password) {
  config::Gat1400 s;
  s.auto_register = auto_register;
  s.cascade.password = std::move(password);
  return s;
}

TEST_F(DeviceDbTest, AutomaticRegistrationCreatesALimitZeroRowWithTheSharedPassword) {
  ASSERT_TRUE(core_->Register(ApeID(1), Settings(true, "Shared#1")));
  Device row = Row(ApeID(1));
  EXPECT_EQ(row.MaxCount, 0);
  EXPECT_EQ(row.Name, "");
  APEObject expected;
  expected.ApeID = expected.UserId = ApeID(1);
  expected.Password = "Shared#1";
  // Comparing the encoded objects covers the remaining fields too: anything else registration set
  // in them would make the JSON differ.
  EXPECT_EQ(json::Encode(row.Ext), json::Encode(expected));

  // A second registration finds the row and changes nothing, whatever the settings say now.
  ASSERT_TRUE(core_->Register(ApeID(1), Settings(true, "Other#2")));
  ASSERT_TRUE(core_->Register(ApeID(1), Settings(false, "")));
  Device again = Row(ApeID(1));
  EXPECT_EQ(again.Ext.Password, "Shared#1");
  // An unchanged update time shows that the row was left alone, not merely rewritten with equal
  // values.
  EXPECT_EQ(again.UpdatedAt, row.UpdatedAt);
  EXPECT_EQ(All<Device>().size(), 1u);
}

TEST_F(DeviceDbTest, RegistrationOfAnUnknownDeviceIsRefusedWithoutAutomaticRegistration) {
  // Off, and on without a shared password: no device may be created without a secret.
  for (const auto& settings : {Settings(false, "Shared#1"), Settings(true, "")}) {
    auto st = core_->Register(ApeID(1), settings);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Reason(), web::ErrNotFound.Reason());
    // The message is the same whichever condition is missing; only a detail on the error differs.
    EXPECT_EQ(st.error().Message(), "设备未找到");
  }
  EXPECT_TRUE(All<Device>().empty());
}

}  // namespace
}  // namespace morvane::device
