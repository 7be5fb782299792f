// The upper-platform and sharing rules over the real store, on the database the test run
// selects.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/core/device/core.h"
#include "internal/core/device/test_support.h"

namespace morvane::device {
namespace {

using testing::ApeID;
using testing::At;
using testing::DeviceDbTest;

using CascadeDbTest = DeviceDbTest;

// The platform ID of the tests that need just one upper platform.
constexpr char kUp[] = "34020000005030000009";

// Leaves `Enabled` and `DeviceIDs` unset; tests that depend on them set them themselves.
CascadeLink Link(const std::string& id, const std::string& name = "city") {
  CascadeLink link;
  link.ID = id;
  link.Name = name;
  link.Username = "user";
  link.Password = "Up#Secret1";
  link.IP = "10.1.1.1";
  link.Port = 8080;
  link.VirtualGroupID = 3;
  return link;
}

TEST_F(CascadeDbTest, CreationEnablesAndUpdatesStoreWhatIsGiven) {
  Cascade row = NewCascade(Link(kUp));
  // NewCascade copies the flag from the link, so it is set to false here to show that creation
  // does not keep it.
  row.Enabled = false;
  ASSERT_TRUE(core_->CreateCascades(row));
  EXPECT_TRUE(row.Enabled);  // the record handed back carries the stored default
  auto stored = All<Cascade>();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0].Enabled);
  const timeutil::Time created = stored[0].CreatedAt;

  // A list is stored before the edit, so that there is something the edit could wrongly overwrite.
  ASSERT_TRUE(core_->UpdateCascadeDevice(kUp, std::vector<std::string>{ApeID(1), ApeID(2)}));
  CascadeLink edit = Link(kUp, "province");
  edit.Enabled = false;
  // A value that differs from the stored list: if the edit let it through, the check of DeviceIDs
  // below would fail.
  edit.DeviceIDs = {"ignored"};
  auto saved = core_->UpdateCascade(kUp, edit);
  ASSERT_TRUE(saved) << saved.error().text();
  stored = All<Cascade>();
  ASSERT_EQ(stored.size(), 1u);
  // An update stores false as given, where creation turned it into true.
  EXPECT_FALSE(stored[0].Enabled);
  EXPECT_EQ(stored[0].Name, "province");
  // The device list and the creation time are not the edit's to change.
  EXPECT_EQ(stored[0].DeviceIDs, (std::vector<std::string>{ApeID(1), ApeID(2)}));
  EXPECT_EQ(stored[0].CreatedAt, created);
  // The store's separate query for the list must agree with the row read whole.
  auto ids = store_->GetCascadeDeviceIDs(kUp);
  ASSERT_TRUE(ids) << ids.error().text();
  EXPECT_EQ(*ids, stored[0].DeviceIDs);
}

TEST_F(CascadeDbTest, ADuplicateIDLeavesTheStoredRowAsItWas) {
  Cascade first = NewCascade(Link(kUp, "first"));
  ASSERT_TRUE(core_->CreateCascades(first));
  // Same ID, other name, so the name read back tells whether the second insert overwrote the first
  // row.
  Cascade second = NewCascade(Link(kUp, "second"));
  auto st = core_->CreateCascades(second);
  ASSERT_FALSE(st);
  // Both are checked: the reason tells a taken ID from a store failure, and the message is what
  // the user gets to read.
  EXPECT_EQ(st.error().Reason(), web::ErrBadRequest.Reason());
  EXPECT_EQ(st.error().Message(), "ID 重复");
  auto stored = All<Cascade>();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Name, "first");
}

TEST_F(CascadeDbTest, ChangesOfAPlatformWithoutRowOrWithoutListAreStoreErrors) {
  // With no row stored yet, neither update may create one or succeed quietly.
  auto no_row = core_->UpdateCascadeDevice(kUp, std::vector<std::string>{ApeID(1)});
  ASSERT_FALSE(no_row);
  EXPECT_EQ(no_row.error().Reason(), web::ErrStore.Reason());
  auto edit = core_->UpdateCascade(kUp, Link(kUp));
  ASSERT_FALSE(edit);
  EXPECT_EQ(edit.error().Reason(), web::ErrStore.Reason());

  Cascade row = NewCascade(Link(kUp));
  ASSERT_TRUE(core_->CreateCascades(row));
  // A non-empty list is stored first; the last check then shows that the refused request did not
  // clear it.
  ASSERT_TRUE(core_->UpdateCascadeDevice(kUp, std::vector<std::string>{ApeID(1)}));
  // No list at all, which is not the same as an empty list.
  auto no_list = core_->UpdateCascadeDevice(kUp, std::nullopt);
  ASSERT_FALSE(no_list);
  EXPECT_EQ(no_list.error().Reason(), web::ErrStore.Reason());
  EXPECT_EQ(All<Cascade>()[0].DeviceIDs, std::vector<std::string>{ApeID(1)});
}

TEST_F(CascadeDbTest, ListIsNewestFirstAndPaged) {
  for (int i = 1; i <= 3; ++i) {
    Cascade row = NewCascade(Link("up" + std::to_string(i)));
    // Explicit, rising times make up3 the newest, however quickly the rows are inserted.
    row.CreatedAt = row.UpdatedAt = At(i);
    ASSERT_TRUE(core_->CreateCascades(row));
  }
  FindCascaderInput in;
  // `Sort` is set as well, yet the page expected still begins with up3, the newest.
  in.Page = 1, in.Size = 2, in.Sort = "id";
  auto page = core_->FindCascade(in);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->first.size(), 2u);
  EXPECT_EQ(page->first[0].ID, "up3");
  EXPECT_EQ(page->first[1].ID, "up2");
  // The total counts all three rows, though the page holds two; page 2 has the one left over, up1.
  EXPECT_EQ(page->second, 3);
  in.Page = 2;
  page = core_->FindCascade(in);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->first.size(), 1u);
  EXPECT_EQ(page->first[0].ID, "up1");
}

// The platform is always "P", so the row of device "A" gets the ID "PA". Tests that need a second
// platform change the field afterwards.
EditShareInfoInput Share(std::vector<std::string> devices, bool face, bool person) {
  EditShareInfoInput in;
  in.Platform = "P";
  in.Devices = std::move(devices);
  in.Face = face;
  in.Person = person;
  return in;
}

TEST_F(CascadeDbTest, SharingAgainChangesOnlyTheListedRowsAndKeepsTheirCreationTime) {
  auto first = core_->EditShareInfo(Share({"A", "B"}, true, false));
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_EQ(first->size(), 2u);
  auto before = All<APEShare>();
  ASSERT_EQ(before.size(), 2u);
  // A sharing row's ID is the platform's ID followed by the device's: "P" + "A".
  EXPECT_EQ(before[0].ID, "PA");
  EXPECT_EQ(before[1].ID, "PB");

  // Lists only A and swaps both flags, so a change to B, or flags merged instead of replaced,
  // would show below.
  auto again = core_->EditShareInfo(Share({"A"}, false, true));
  ASSERT_TRUE(again) << again.error().text();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].CreatedAt, before[0].CreatedAt);  // the row as stored comes back
  auto after = All<APEShare>();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].CreatedAt, before[0].CreatedAt);
  // Not strictly greater, because both edits may fall on the same clock reading.
  EXPECT_GE(after[0].UpdatedAt, before[0].UpdatedAt);
  EXPECT_EQ(after[0].APEID, "A");
  EXPECT_EQ(after[0].PlatformID, "P");
  EXPECT_FALSE(after[0].Face);
  EXPECT_TRUE(after[0].Person);
  // Row B is untouched.
  EXPECT_EQ(json::Encode(after[1]), json::Encode(before[1]));
}

TEST_F(CascadeDbTest, SharingRefusesAnEmptyListAndWritesARepeatedDeviceOnce) {
  // An empty device list is refused as a store error before any row is written.
  auto empty = core_->EditShareInfo(Share({}, true, true));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Reason(), web::ErrStore.Reason());
  EXPECT_TRUE(All<APEShare>().empty());

  // Both entries lead to the same row ID "PA", so one row is written and one is returned.
  auto repeated = core_->EditShareInfo(Share({"A", "A"}, true, true));
  ASSERT_TRUE(repeated) << repeated.error().text();
  EXPECT_EQ(repeated->size(), 1u);
  EXPECT_EQ(All<APEShare>().size(), 1u);
}

// Device IDs "D000" ... of `n` devices.
std::vector<std::string> ManyDevices(int n) {
  std::vector<std::string> ids;
  // Padding to three digits makes the order of the texts that of the numbers, up to D999.
  for (int i = 0; i < n; ++i) ids.push_back(fmt::format("D{:03d}", i));
  return ids;
}

// The sizes of the batches a callback was handed.
struct Batches {
  std::vector<size_t> sizes;
  size_t rows = 0;
  BatchFunc<APEShare> Func() {
    // Captures `this`, so the Batches object must stay in place for as long as the callback is in
    // use.
    return [this](const std::vector<APEShare>& batch) {
      sizes.push_back(batch.size());
      rows += batch.size();
    };
  }
};

TEST_F(CascadeDbTest, ManyDevicesAreSharedInCommittedBatches) {
  Batches seen;
  auto rows = core_->EditShareInfo(Share(ManyDevices(200), true, false), seen.Func());
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 200u);
  // 200 devices in batches of 64: three full ones make 192, and 8 remain.
  EXPECT_EQ(seen.sizes, (std::vector<size_t>{64, 64, 64, 8}));
  EXPECT_EQ(All<APEShare>().size(), 200u);

  // A batch that fails stops the edit: what was committed before it stays, and was reported.
  RefuseInserts("ape_share", "ape_id", "D100");
  // D100 lies in the second batch, D064 to D127, so only D000 to D063 get through and the callback
  // is called once.
  Batches partial;
  auto failed = core_->EditShareInfo(Share(ManyDevices(300), false, true), partial.Func());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Reason(), web::ErrStore.Reason());
  EXPECT_EQ(partial.sizes, (std::vector<size_t>{64}));
  int person = 0;
  // The first edit left `Person` false in all 200 rows, so the rows that have it true are those
  // the second edit committed.
  for (const auto& row : All<APEShare>()) person += row.Person ? 1 : 0;
  EXPECT_EQ(person, 64);
  // D200 to D299 come after the failed batch and were never inserted, so the count does not grow.
  EXPECT_EQ(All<APEShare>().size(), 200u);
}

TEST_F(CascadeDbTest, ShareListNamesExistingDevicesOldestFirst) {
  PutDevice("A", "alpha", At(1));
  PutDevice("B", "beta", At(2));
  // Two separate edits, A before B, give the rows the creation order the list is checked for.
  ASSERT_TRUE(core_->EditShareInfo(Share({"A"}, true, false)));
  ASSERT_TRUE(core_->EditShareInfo(Share({"B"}, false, true)));
  // The same device shared with another platform; its row must not turn up in the list of P.
  EditShareInfoInput other = Share({"A"}, true, true);
  other.Platform = "Q";
  ASSERT_TRUE(core_->EditShareInfo(other));
  // Deleted after sharing, so the list has to cope with a sharing row whose device is gone.
  ASSERT_TRUE(core_->Delete("B"));

  FindShareInput in;
  in.PlatformID = "P";
  auto rows = core_->FindShareByPlatform(in);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].ID, "PA");
  EXPECT_EQ((*rows)[0].Name, "alpha");
  EXPECT_TRUE((*rows)[0].Face);
  EXPECT_FALSE((*rows)[0].Person);
  EXPECT_EQ((*rows)[1].ID, "PB");
  EXPECT_EQ((*rows)[1].APEID, "B");
  EXPECT_EQ((*rows)[1].Name, "");  // the device row is gone, the sharing row stays
  EXPECT_TRUE((*rows)[1].Person);

  in.Pager.Page = 2;  // pages of 10 (no size): past the end
  rows = core_->FindShareByPlatform(in);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

TEST_F(CascadeDbTest, DeletingSharingRows) {
  ASSERT_TRUE(core_->EditShareInfo(Share({"A", "B", "C"}, true, true)));
  EditShareInfoInput other = Share({"A"}, true, true);
  other.Platform = "Q";
  ASSERT_TRUE(core_->EditShareInfo(other));

  // IDs without a row, the empty one included, give success and an empty result.
  auto none = core_->DelRestrictByIDs({"PX", ""});
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
  auto deleted = core_->DelRestrictByIDs({"PB", "PX"});
  ASSERT_TRUE(deleted);
  // Only the row that existed comes back; "PX" is passed over.
  ASSERT_EQ(deleted->size(), 1u);
  EXPECT_EQ((*deleted)[0].ID, "PB");

  ASSERT_TRUE(core_->DelRestrictByDeviceID("A"));  // both platforms' rows of A
  auto left = All<APEShare>();
  // PB went by ID, PA and QA by device, so PC is the only one left of the four rows.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, "PC");
  ASSERT_TRUE(core_->DelRestrictByPlatformID("P"));
  EXPECT_TRUE(All<APEShare>().empty());
}

TEST_F(CascadeDbTest, DeletingManySharingRowsGoesBatchByBatch) {
  ASSERT_TRUE(core_->EditShareInfo(Share(ManyDevices(250), true, true)));
  // Row QD000 shares its device with PD000, so a delete that matched on the device alone would
  // take it too.
  EditShareInfoInput other = Share({"D000"}, true, true);
  other.Platform = "Q";
  ASSERT_TRUE(core_->EditShareInfo(other));

  std::vector<std::string> ids;
  for (const auto& d : ManyDevices(100)) ids.push_back("P" + d);
  // One ID without a row: 101 are asked for, 100 can be deleted.
  ids.push_back("PX");
  Batches seen;
  auto deleted = core_->DelRestrictByIDs(ids, seen.Func());
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ(deleted->size(), 100u);
  EXPECT_EQ(seen.rows, 100u);
  EXPECT_EQ(seen.sizes.size(), 2u);  // the 101 IDs in two statements
  // 250 rows of P and one of Q make 251; less the 100 deleted, 151 remain.
  EXPECT_EQ(All<APEShare>().size(), 151u);

  // Every row of the platform, over more than one batch; the other platform's row stays.
  ASSERT_TRUE(core_->DelRestrictByPlatformID("P"));
  auto left = All<APEShare>();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, "QD000");
}

}  // namespace
}  // namespace morvane::device
