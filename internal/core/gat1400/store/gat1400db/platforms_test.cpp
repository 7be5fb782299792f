// Lower platforms and tollgates in the store: adding, reading, the partial and the locked
// updates, the list with its online filter, and the delete that hands the row back.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"

namespace morvane::gat1400db {
namespace {

using testing::At;
using testing::IDs;
using testing::kT0;
using testing::Page;

// Fills the columns the update tests look at, so that a kept value can be told from a cleared one.
// The user name follows from the ID: "p1" gives "user-p1".
SubPlatform Platform(std::string id, std::string name = "", std::string heartbeat_at = "") {
  SubPlatform p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.UserName = "user-" + p.ID;
  p.Realm = "realm";
  p.Password = "secret";
  p.Description = "desc";
  p.RemoteIP = "10.0.0.1";
  p.RemotePort = 8080;
  p.HeartbeatAt = std::move(heartbeat_at);
  p.CascadeIDs = {"up-1"};
  return p;
}

class Gat1400PlatformsDb : public testing::StoreTest {
 protected:
  // A failed assertion returns only from this helper, so the test is marked as failed but runs on.
  void Add(const SubPlatform& p) {
    auto st = store().AddPlatform(p);
    ASSERT_TRUE(st) << st.error().text();
  }
  // Uses EXPECT because ASSERT needs a function returning void. On failure the caller gets an
  // empty row, so its comparisons fail instead of reading a value that is not there.
  SubPlatform Get(std::string_view id) {
    auto got = store().GetPlatformByID(id);
    EXPECT_TRUE(got) << got.error().text();
    return got.value_or(SubPlatform{});
  }
};

TEST_F(Gat1400PlatformsDb, AddedPlatformsAreReadByIDAndUserName) {
  Add(Platform("34020000005030000001", "north"));
  // The same ID comes with another name, so the name check below also proves that the refused
  // insert did not overwrite the first row.
  auto again = store().AddPlatform(Platform("34020000005030000001", "other"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(orm::IsErrDuplicatedKey(again.error())) << again.error().text();

  const SubPlatform got = Get("34020000005030000001");
  EXPECT_EQ(got.Name, "north");
  EXPECT_EQ(got.CascadeIDs, std::vector<std::string>{"up-1"});
  EXPECT_EQ(got.RemotePort, 8080);
  auto by_user = store().GetPlatformByUserName("user-34020000005030000001");
  ASSERT_TRUE(by_user) << by_user.error().text();
  EXPECT_EQ(by_user->ID, "34020000005030000001");

  // Both lookups must report a missing row as the not-found error, not as an empty platform.
  for (auto missing : {store().GetPlatformByID("nope"), store().GetPlatformByUserName("nope")}) {
    ASSERT_FALSE(missing);
    EXPECT_TRUE(orm::IsErrRecordNotFound(missing.error())) << missing.error().text();
  }
}

TEST_F(Gat1400PlatformsDb, UpdateSetsTheEditableColumnsEmptyOnesIncluded) {
  SubPlatform stored = Platform("p1", "before", "2024-06-01 12:00:00");
  // A known start value lets the last check see that the update moved the time forward.
  stored.UpdatedAt = At(kT0);
  Add(stored);
  // Password, realm and description stay empty here and must be cleared in the store, while the
  // fields set to "ignored" must not reach it.
  SubPlatform edit;
  edit.ID = "p1";
  edit.Name = "after";
  edit.RemotePort = 9090;
  edit.UserName = "ignored";
  edit.RemoteIP = "ignored";
  edit.HeartbeatAt = "ignored";
  ASSERT_TRUE(store().UpdatePlatform(edit));

  const SubPlatform got = Get("p1");
  EXPECT_EQ(got.Name, "after");
  EXPECT_EQ(got.RemotePort, 9090);
  EXPECT_EQ(got.Password, "");
  EXPECT_EQ(got.Realm, "");
  EXPECT_EQ(got.Description, "");
  EXPECT_EQ(got.UserName, "user-p1");
  EXPECT_EQ(got.RemoteIP, "10.0.0.1");
  EXPECT_EQ(got.HeartbeatAt, "2024-06-01 12:00:00");
  EXPECT_EQ(got.CascadeIDs, std::vector<std::string>{"up-1"});
  EXPECT_GT(got.UpdatedAt, At(kT0));
}

TEST_F(Gat1400PlatformsDb, UpdatesSetOnlyTheNamedColumnsAndSkipNamesThatAreNoColumns) {
  SubPlatform stored = Platform("p1", "name", "2024-06-01 12:00:00");
  stored.UpdatedAt = At(kT0);
  Add(stored);
  // This row differs from the stored one in its ID, name and keepalive too, so a column written
  // without being named would show up in the checks.
  SubPlatform change = Platform("other-id", "changed", "2024-06-01 13:00:00");
  change.RemoteIP = "192.168.1.9";
  change.RegisterAt = "2024-06-01 13:00:00";
  // The row's own ID is "other-id"; the change must still land on "p1", the ID passed as the
  // argument.
  ASSERT_TRUE(store().UpdatesPlatform(change, "p1", {"register_at", "remote_ip"}));
  SubPlatform got = Get("p1");
  EXPECT_EQ(got.RemoteIP, "192.168.1.9");
  EXPECT_EQ(got.Name, "name");
  EXPECT_EQ(got.HeartbeatAt, "2024-06-01 12:00:00");
  EXPECT_GT(got.UpdatedAt, At(kT0));

  // The same row is passed again with another column named: the keepalive that the first call left
  // alone now changes, and the name still does not.
  ASSERT_TRUE(store().UpdatesPlatform(change, "p1", {"heartbeat_at"}));
  got = Get("p1");
  EXPECT_EQ(got.HeartbeatAt, "2024-06-01 13:00:00");
  EXPECT_EQ(got.Name, "name");
}

TEST_F(Gat1400PlatformsDb, LockedUpdateSavesTheChangedRowAndFailsOnAMissingOne) {
  Add(Platform("p1", "name"));
  SubPlatform row;
  ASSERT_TRUE(store().UpdatePlatformRestrictWithLock(row, "p1", [](SubPlatform& r) {
    EXPECT_EQ(r.Name, "name");  // the stored row is read first
    r.CascadeIDs = {"up-1", "up-2"};
  }));
  // The caller's row holds the saved state after the call; the next line checks that the store
  // holds the same.
  EXPECT_EQ(row.CascadeIDs, (std::vector<std::string>{"up-1", "up-2"}));
  EXPECT_EQ(Get("p1").CascadeIDs, (std::vector<std::string>{"up-1", "up-2"}));

  bool called = false;
  SubPlatform none;
  auto st =
      store().UpdatePlatformRestrictWithLock(none, "nope", [&](SubPlatform&) { called = true; });
  ASSERT_FALSE(st);
  EXPECT_TRUE(orm::IsErrRecordNotFound(st.error())) << st.error().text();
  EXPECT_FALSE(called);
  // The save is an upsert, which could create a row for the unknown ID; a count of one shows that
  // it was never reached.
  EXPECT_EQ(CountRows<SubPlatform>(), 1);
}

// Concurrent read-modify-saves of one row: the lock makes each see the one before it, so no
// appended ID is lost.
TEST_F(Gat1400PlatformsDb, LockedUpdatesOfOneRowDoNotLoseEachOthersChanges) {
  SubPlatform start = Platform("p1");
  // Starts with an empty list, so that the final size counts only what the threads append.
  start.CascadeIDs = {};
  Add(start);
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        SubPlatform row;
        // The callback runs between the read and the save. Without the lock, two threads could
        // read the same list during the sleep, and the later save would drop the ID appended by
        // the earlier one.
        auto st = store().UpdatePlatformRestrictWithLock(row, "p1", [&](SubPlatform& r) {
          r.CascadeIDs.push_back(std::to_string(t) + "-" + std::to_string(i));
          std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widen the race
        });
        EXPECT_TRUE(st) << st.error().text();
      }
    });
  }
  // All threads must have finished before the list is read, and the vector must not be destroyed
  // with a thread still joinable.
  for (auto& th : threads) th.join();
  // Four threads append five IDs each, "0-0" to "3-4", so 20 must be there; each lost update would
  // make the list shorter.
  EXPECT_EQ(Get("p1").CascadeIDs.size(), size_t(kThreads * kEach));
}

TEST_F(Gat1400PlatformsDb, ListFiltersByIDNameValueAndKeepaliveAge) {
  // The clock stands at kT0; the online window reaches back 300 seconds, inclusive.
  const std::string at_edge = At(kT0 - 300).Format();
  // One second older than the window's start, so this is the newest keepalive that counts as
  // offline.
  const std::string past_edge = At(kT0 - 301).Format();
  // The names hold a percent sign and an underscore to test the escaping. Unescaped, "%" would
  // match all three platforms, and "h_" would match this one as well, through the "h " in "north
  // 50%".
  Add(Platform("34020000005030000001", "north 50%", at_edge));
  Add(Platform("34020000005030000002", "south_gate", past_edge));
  Add(Platform("34020000005030000003", "north", ""));  // never sent a keepalive

  auto input = [](std::string status, std::string id, std::string name, std::string value) {
    FindPlatformInput in;
    in.Status = std::move(status);
    in.ID = std::move(id);
    in.Name = std::move(name);
    in.Value = std::move(value);
    return in;
  };
  // The expected IDs are listed in ascending order, because the results are sorted before the
  // comparison. In the case with value and status, "north" matches the first and third platforms
  // and "offline" leaves the third.
  const struct {
    const char* name;
    FindPlatformInput in;
    std::vector<std::string> ids;
  } cases[] = {
      {"all",
       input("", "", "", ""),
       {"34020000005030000001", "34020000005030000002", "34020000005030000003"}},
      {"unknown status filters nothing",
       input("busy", "", "", ""),
       {"34020000005030000001", "34020000005030000002", "34020000005030000003"}},
      {"online", input("online", "", "", ""), {"34020000005030000001"}},
      {"offline, never seen included",
       input("offline", "", "", ""),
       {"34020000005030000002", "34020000005030000003"}},
      {"id", input("", "34020000005030000002", "", ""), {"34020000005030000002"}},
      {"name contains",
       input("", "", "north", ""),
       {"34020000005030000001", "34020000005030000003"}},
      {"a percent sign matches itself", input("", "", "%", ""), {"34020000005030000001"}},
      {"an underscore matches itself", input("", "", "h_", ""), {"34020000005030000002"}},
      {"value is an id", input("", "", "", "34020000005030000003"), {"34020000005030000003"}},
      {"value in a name", input("", "", "", "south"), {"34020000005030000002"}},
      {"value and status", input("offline", "", "", "north"), {"34020000005030000003"}},
  };
  for (const auto& c : cases) {
    std::vector<SubPlatform> rows;
    // The page of ten is larger than the three stored rows, so the returned total and the number
    // of rows must agree.
    auto n = store().FindSubPlatform(rows, c.in, Page(10));
    ASSERT_TRUE(n) << c.name << ": " << n.error().text();
    std::vector<std::string> ids = IDs(rows);
    std::sort(ids.begin(), ids.end());  // the list has no order
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(*n, int64_t(c.ids.size())) << c.name;
  }

  // One second later the platform at the edge has dropped out.
  SetNow(At(kT0 + 1));
  // The window now starts at kT0 - 299, just after the keepalive at kT0 - 300. The fallback of -1
  // keeps a failed query from passing as the expected 0.
  std::vector<SubPlatform> rows;
  EXPECT_EQ(store().FindSubPlatform(rows, input("online", "", "", ""), Page(10)).value_or(-1), 0);
}

TEST_F(Gat1400PlatformsDb, DeleteHandsBackTheDeletedRow) {
  Add(Platform("p1", "gone"));
  SubPlatform deleted;
  ASSERT_TRUE(store().DelPlatformByID(deleted, "p1"));
  EXPECT_EQ(deleted.ID, "p1");
  EXPECT_EQ(deleted.Name, "gone");
  EXPECT_EQ(deleted.CascadeIDs, std::vector<std::string>{"up-1"});
  EXPECT_EQ(CountRows<SubPlatform>(), 0);

  // Deleting the same ID again succeeds and leaves the output row untouched, so its empty ID is
  // how a caller can tell that nothing was deleted.
  SubPlatform nothing;
  ASSERT_TRUE(store().DelPlatformByID(nothing, "p1"));
  EXPECT_EQ(nothing.ID, "");
}

TEST_F(Gat1400PlatformsDb, TollgatesAreFoundByStatusNewestFirst) {
  const struct {
    const char* id;
    const char* status;
    int64_t created;
  } gates[] = {{"t1", "1", 1}, {"t2", "2", 2}, {"t3", "1", 3}};
  for (const auto& g : gates) {
    Tollgate t;
    t.ID = g.id;
    t.Status = g.status;
    t.Ext.TollgateID = g.id;
    // Each gate is created at its own second, so newest first has only one right order: t3 before
    // t1 once t2 is filtered out by its status.
    t.CreatedAt = t.UpdatedAt = At(kT0 + g.created);
    Put(t);
  }
  FindTollgateInput in;
  in.Status = "1";
  std::vector<Tollgate> rows;
  auto n = store().FindTollgates(rows, in, Page(10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(IDs(rows), (std::vector<std::string>{"t3", "t1"}));
  EXPECT_EQ(rows[0].Ext.TollgateID, "t3");
  // An empty status drops the filter, so the total rises from two to all three gates.
  in.Status = "";
  n = store().FindTollgates(rows, in, Page(10));
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 3);
}

}  // namespace
}  // namespace morvane::gat1400db
