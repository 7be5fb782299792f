// The lower-platform operations over the real store (SQLite, or PostgreSQL under
// MORVANE_TEST_DB=postgres), a registry on a clock the test moves, and a scripted platform.
#include "internal/core/gat1400/platforms/lower_platforms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/platforms/testing/fakes.h"
#include "internal/core/gat1400/registry/sub_platform_error.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/platform_db.h"
#include "pkg/json/json.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::gat1400 {
namespace {

// Runs the lower-platform operations end to end: a LowerPlatforms object works on a freshly
// created test database, a real registry and a scripted peer that records the requests it gets.
// The fixture's stores and registry read one fake clock, now_, so a test sets ages in seconds
// without waiting. A typical test adds a platform row, registers it to create the link entry,
// calls the operation, then checks the returned error, the stored rows and the request that went
// out. The order matters: a subscription needs both the row and a recent registration before
// anything is sent.
constexpr char kServerID[] = "34020000005030000001";
constexpr char kLower[] = "34020000005030000002";
// Base time in Unix seconds. The clock starts here and returns here after each aging step, and
// generated IDs contain this number, so expected IDs can be built from it.
constexpr int64_t kT0 = 1'797'415'200;

class LowerPlatformsDb : public ::testing::Test {
 protected:
  // Also run again by a table test for a fresh start per case.
  void SetUp() override {
    // The peer is replaced and the forwarded list emptied before anything else, so a repeated
    // SetUp starts with no requests or entries from the case before.
    peer_ = std::make_shared<testing::ScriptedPlatform>();
    forwarded_.clear();
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    // The store shares the database handle and reads the fixture's clock, so stored times and link
    // ages move together when now_ changes.
    rows_ = std::make_shared<gat1400db::DB>(t_->shared(), [this] { return Now(); });
    ASSERT_TRUE(rows_->AutoMigrate(true));
    registry_ = std::make_unique<Registry>(
        rows_, [](std::string_view) -> Result<int64_t> { return 0; }, [this] { return Now(); });
    StartPlatforms();
  }
  // A new lower-platform area over the same database, as after a restart.
  void StartPlatforms() {
    // Takes the current registry_ and peer_, so SetUp must have built both first. Only the
    // LowerPlatforms object and its store are new; rows, link entries and recorded requests carry
    // over, which is what the restart test relies on.
    platforms_ = std::make_unique<LowerPlatforms>(
        std::make_shared<gat1400db::PlatformDB>(t_->shared(), [this] { return Now(); }), *registry_,
        filer_, PlatformClient(peer_, kServerID), PlatformsSocket{"192.168.1.5", "7100"},
        [this](std::shared_ptr<TranspondObject> entry) { forwarded_.push_back(*entry); });
  }

  std::chrono::system_clock::time_point Now() const {
    return std::chrono::system_clock::time_point(std::chrono::seconds(now_.load()));
  }

  // Creates the row only; without a registration the platform has no link entry and counts as
  // never registered. PlatformID and UserName are equal, so a lookup by user name with kLower
  // finds the row. The name uses the last four characters, giving "lower 0002" for kLower; an id
  // shorter than 16 characters would make substr throw.
  void Add(const std::string& id = kLower) {
    AddPlatformInput in;
    in.PlatformID = in.UserName = id;
    in.Name = "lower " + id.substr(16);
    in.Password = "Plat#Secret3";
    in.RemotePort = 7100;
    in.RemoteIP = "ignored";
    ASSERT_TRUE(platforms_->AddPlatform(in));
  }
  // Registers `id` so that its last keepalive is `age` seconds old.
  void RegisterAged(int64_t age, const std::string& id = kLower) {
    // The clock goes back before registering and forward afterwards. For an age of 91 the platform
    // registers at 1797415109 and is then looked at from 1797415200.
    now_ = kT0 - age;
    ASSERT_TRUE(registry_->RegisterPlatform(id, "127.0.0.1"));
    now_ = kT0;
  }
  // An empty id leaves the ID to be made by AddPlatformSubscribe, as the test of IDs made in one
  // second does.
  SubscribeObject Subscription(const std::string& id) {
    SubscribeObject s;
    s.SubscribeID = id;
    s.ResourceURI = kLower;
    s.ReceiveAddr = "http://192.168.1.5:7100/VIID/SubscribeNotifications";
    s.SubscribeDetail = "12";
    return s;
  }
  // Counts the whole table, received and sent-down rows alike. A failed query gives -1, which
  // cannot pass for an expected count of 0.
  template <orm::Tabler Row>
  int64_t Count() {
    auto n = orm::Query<Row>(t_->db()).Count();
    EXPECT_TRUE(n) << n.error().text();
    return n.value_or(-1);
  }
  // Gives an empty row unless exactly one platform matches, so a caller that expects an offline
  // platform should check the ID as well.
  SubPlatform Listed(const std::string& status = "") {
    FindPlatformInput in;
    in.Status = status;
    auto page = platforms_->FindSubPlatform(in, page::Filter{});
    EXPECT_TRUE(page) << page.error().text();
    if (!page || page->first.size() != 1) return SubPlatform{};
    return page->first.front();
  }

  std::atomic<int64_t> now_{kT0};
  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<gat1400db::DB> rows_;
  std::unique_ptr<Registry> registry_;
  testing::RecordingFiler filer_;
  std::shared_ptr<testing::ScriptedPlatform> peer_;
  std::vector<TranspondObject> forwarded_;
  // Declared last and so destroyed first, before the registry, filer and database it was built on.
  std::unique_ptr<LowerPlatforms> platforms_;
};

TEST_F(LowerPlatformsDb, AddRefusesADuplicateAndUpdateChangesOnlyTheEditableFields) {
  Add();
  AddPlatformInput again;
  // The ID alone is enough to collide; the other fields stay empty because the duplicate key
  // decides the result.
  again.PlatformID = kLower;
  auto dup = platforms_->AddPlatform(again);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), kMsgDuplicateID);

  AddPlatformInput edit;
  edit.PlatformID = kLower;
  edit.UserName = "other-user";
  edit.Name = "renamed";
  edit.Password = "New#Secret4";
  edit.RemotePort = 7200;
  ASSERT_TRUE(platforms_->UpdatePlatform(edit));
  // Finding the row under its old user name shows that the edit's "other-user" was not stored.
  auto row = platforms_->GetPlatformByUserName(kLower);
  ASSERT_TRUE(row) << row.error().text();
  // RemoteIP is empty because RowOf never copies it from the input, neither from "ignored" in Add
  // nor on an update.
  EXPECT_EQ((std::tuple{row->Name, row->Password, row->RemotePort, row->RemoteIP}),
            (std::tuple{std::string("renamed"), std::string("New#Secret4"), int64_t{7200},
                        std::string()}));
  auto missing = platforms_->GetPlatformByUserName("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Reason(), web::ErrStore.Reason());
}

TEST_F(LowerPlatformsDb, ListShowsOnlineUpToNinetySecondsOfTheLinkEntry) {
  Add();
  EXPECT_FALSE(Listed().IsOnline) << "never registered";

  struct Case {
    int64_t age;
    bool online;
  };
  // The limit is inclusive: 90 s still counts as online and 91 s does not. The same row is
  // registered again for each age, so only the link entry's times differ between cases.
  for (const Case tc :
       {Case{0, true}, Case{89, true}, Case{90, true}, Case{91, false}, Case{200, false}}) {
    RegisterAged(tc.age);
    const SubPlatform row = Listed();
    EXPECT_EQ(row.IsOnline, tc.online) << "age " << tc.age;
    // RegisterAt is filled from the link entry for an online row only. An offline row keeps what
    // the database holds, which is empty here even though the platform has registered.
    EXPECT_EQ(row.RegisterAt.empty(), !tc.online) << "age " << tc.age;
  }

  // Silent for 200 s after a keepalive: the stored filter still says "online", the link
  // entry does not.
  now_ = kT0 - 200;
  ASSERT_TRUE(registry_->KeepalivePlatform(kLower));
  now_ = kT0;
  // 200 s lies between the two limits: within the 300 s of the store's status filter, so the row
  // is returned, but beyond the 90 s of the link check, so IsOnline is false.
  const SubPlatform silent = Listed("online");
  EXPECT_EQ(silent.ID, kLower);
  EXPECT_FALSE(silent.IsOnline);
  EXPECT_FALSE(silent.HeartbeatAt.empty()) << "the stored keepalive time stays";
}

TEST_F(LowerPlatformsDb, SubscriptionChecksComeBeforeAnyRequest) {
  struct Case {
    const char* what;
    bool add;
    int64_t register_age;  // -1: never registered
    std::string message;   // empty: sent and stored
  };
  // The cases follow the stages a platform goes through: no row, a row without a link entry, a
  // link that is too old, and one at the last accepted second. Each refusal must leave neither a
  // request nor a stored row.
  const Case cases[] = {
      {"no platform", false, -1, std::string(kMsgNoSuchPlatform)},
      {"never registered", true, -1, std::string(kMsgNeverRegistered)},
      {"silent 91 s", true, 91, std::string(kMsgPlatformOffline)},
      {"exactly 90 s", true, 90, ""},
  };
  for (const auto& tc : cases) {
    // Each case needs its own database and registry; otherwise Add would hit the duplicate ID and
    // an earlier registration would still count. A fatal assertion inside SetUp or a helper ends
    // only that function, not the loop.
    SetUp();
    if (tc.add) Add();
    if (tc.register_age >= 0) RegisterAged(tc.register_age);
    auto st = platforms_->AddPlatformSubscribe(kLower, Subscription("S1"));
    if (tc.message.empty()) {
      ASSERT_TRUE(st) << tc.what << ": " << st.error().text();
      EXPECT_EQ(peer_->requests().size(), 1u) << tc.what;
      EXPECT_EQ(Count<Subscribe>(), 1) << tc.what;
    } else {
      ASSERT_FALSE(st) << tc.what;
      EXPECT_EQ(st.error().Message(), tc.message) << tc.what;
      EXPECT_TRUE(peer_->requests().empty()) << tc.what;
      EXPECT_EQ(Count<Subscribe>(), 0) << tc.what;
    }
  }
}

TEST_F(LowerPlatformsDb, SubscriptionIsStoredOnlyWhenThePlatformAccepts) {
  Add();
  RegisterAged(0);
  peer_->Answer(500, "{}");
  auto refused = platforms_->AddPlatformSubscribe(kLower, Subscription("S1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Reason(), ErrSubPlatform.Reason());
  // The row is written only after the platform's answer, so a refusal leaves nothing behind and
  // the same ID "S1" can be used again below.
  EXPECT_EQ(Count<Subscribe>(), 0);

  peer_->Answer(200, "{}");
  ASSERT_TRUE(platforms_->AddPlatformSubscribe(kLower, Subscription("S1")));
  const auto sent = peer_->requests().back();
  EXPECT_EQ(sent.method, "POST");
  // The host is the address given at registration, not the RemoteIP passed to Add, and the port is
  // the one from Add.
  EXPECT_EQ(sent.url, "http://127.0.0.1:7100/VIID/Subscribes");
  SubscribeList body;
  ASSERT_TRUE(json::Decode(sent.body, body));
  EXPECT_EQ(body.SubscribeListObject.TotalNum, 1);
  ASSERT_EQ(body.SubscribeListObject.SubscribeObject.size(), 1u);
  EXPECT_EQ(body.SubscribeListObject.SubscribeObject[0].SubscribeID, "S1");
  auto listed = platforms_->FindPlatformSubscribeByPlatformID(kLower, {});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->second, 1);
  // IsUP false marks a subscription sent down to a lower platform, as opposed to one received from
  // above.
  EXPECT_FALSE(listed->first[0].IsUP);
  EXPECT_EQ(listed->first[0].Ext.ReceiveAddr, Subscription("S1").ReceiveAddr);

  // Cancelling: a refusal keeps the row, an acceptance removes it.
  peer_->Answer(200, R"({"ResponseStatusObject":{"StatusCode":1,"StatusString":"unknown"}})");
  // The HTTP status is 200 here, yet the non-zero StatusCode in the body makes it a refusal. Both
  // have to be good before the row may go.
  ASSERT_FALSE(platforms_->DelPlatformSubscribe("S1"));
  EXPECT_EQ(Count<Subscribe>(), 1);
  peer_->Answer(200, "{}");
  ASSERT_TRUE(platforms_->DelPlatformSubscribe("S1"));
  EXPECT_EQ(peer_->requests().back().method, "DELETE");
  EXPECT_EQ(peer_->requests().back().url, "http://127.0.0.1:7100/VIID/Subscribes?IDList=S1");
  EXPECT_EQ(Count<Subscribe>(), 0);
  // The row is gone by now, so a second cancellation ends with the message for an unknown
  // subscription.
  auto gone = platforms_->DelPlatformSubscribe("S1");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), kMsgNoSuchSubscribe);
}

TEST_F(LowerPlatformsDb, DispositionGoesOutWithThisServersAlarmAddress) {
  Add();
  RegisterAged(0);
  PlatformDispositionsInput in;
  in.Code = kLower;
  in.DispositionObject.DispositionID = "D1";
  // This address must not survive: it is replaced before sending, so that the platform reports
  // back to this server.
  in.DispositionObject.ReceiveAddr = "http://elsewhere/alarms";
  ASSERT_TRUE(platforms_->PlatformDispositions(in));
  // Host and port are those of the PlatformsSocket handed to LowerPlatforms in StartPlatforms.
  const std::string want = "http://192.168.1.5:7100/VIID/DispositionNotifications";
  DispositionList sent;
  ASSERT_TRUE(json::Decode(peer_->requests().back().body, sent));
  ASSERT_EQ(sent.DispositionListObject.DispositionObject.size(), 1u);
  EXPECT_EQ(sent.DispositionListObject.DispositionObject[0].ReceiveAddr, want);
  auto stored = platforms_->FindPlatformDispositions(kLower, {});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->second, 1);
  // The stored copy carries the replaced address too, so row and request agree.
  EXPECT_EQ(stored->first[0].Ext.ReceiveAddr, want);
}

TEST_F(LowerPlatformsDb, IDsMadeInOneSecondStayDistinctAlsoAfterARestart) {
  Add();
  RegisterAged(0);
  std::vector<std::string> subs;
  std::vector<std::string> dispositions;
  auto send_both = [&] {
    // The clock stands still, so the platform ID and second are the same for each call and only a
    // suffix can tell the IDs apart.
    auto sub = platforms_->AddPlatformSubscribe(kLower, Subscription(""));
    ASSERT_TRUE(sub) << sub.error().text();
    subs.push_back(sub->SubscribeID);
    PlatformDispositionsInput d;
    d.Code = kLower;
    auto id = platforms_->PlatformDispositions(d);
    ASSERT_TRUE(id) << id.error().text();
    dispositions.push_back(*id);
  };
  send_both();
  send_both();
  // A subscription received from above holds the next ID; a row of either direction counts.
  Subscribe received;
  // Takes base + "2" in the subscription table only. The row is marked as received from above, yet
  // its ID must still not be reused.
  received.ID = std::string(kLower) + std::to_string(kT0) + "2";
  received.IsUP = true;
  ASSERT_TRUE(rows_->SaveSubscribe(received));
  // The new object remembers none of the IDs it gave out, so the next ones can be distinct only by
  // looking at the stored rows.
  StartPlatforms();
  send_both();

  const std::string base = std::string(kLower) + std::to_string(kT0);
  // The first ID has no suffix and the second gets "1". After the restart "2" is taken by the
  // received row, so the subscription gets "3".
  EXPECT_EQ(subs, (std::vector<std::string>{base, base + "1", base + "3"}));
  // Dispositions are numbered apart from subscriptions: the received row does not count here, so
  // the third one gets "2".
  EXPECT_EQ(dispositions, (std::vector<std::string>{base, base + "1", base + "2"}));
  // Three sent down plus the received one.
  EXPECT_EQ(Count<Subscribe>(), 4);
  EXPECT_EQ(Count<Disposition>(), 3);
  DispositionList sent;
  // send_both sends the disposition last, so the latest request is the third disposition; the ID
  // made for it must also be in the body that went out.
  ASSERT_TRUE(json::Decode(peer_->requests().back().body, sent));
  ASSERT_EQ(sent.DispositionListObject.DispositionObject.size(), 1u);
  EXPECT_EQ(sent.DispositionListObject.DispositionObject[0].DispositionID, base + "2");
}

TEST_F(LowerPlatformsDb, DeletionIsRefusedWhileSomethingSentDownNamesThePlatform) {
  auto unknown = platforms_->DelSubPlatform("34020000005030000099");
  // Deleting an unknown platform is a success with an empty row, not an error.
  ASSERT_TRUE(unknown) << unknown.error().text();
  EXPECT_EQ(unknown->ID, "");

  Add();
  RegisterAged(0);
  ASSERT_TRUE(platforms_->AddPlatformSubscribe(kLower, Subscription("S1")));
  PlatformDispositionsInput d;
  d.Code = kLower;
  d.DispositionObject.DispositionID = "D1";
  ASSERT_TRUE(platforms_->PlatformDispositions(d));

  auto with_both = platforms_->DelSubPlatform(kLower);
  ASSERT_FALSE(with_both);
  // With both kinds present the subscriptions are reported first; the dispositions show up only
  // once those are cancelled.
  EXPECT_EQ(with_both.error().Message(), kMsgHasSubscribes);
  ASSERT_TRUE(platforms_->DelPlatformSubscribe("S1"));
  auto with_disposition = platforms_->DelSubPlatform(kLower);
  ASSERT_FALSE(with_disposition);
  EXPECT_EQ(with_disposition.error().Message(), kMsgHasDispositions);
  EXPECT_EQ(Count<SubPlatform>(), 1);

  // Removes the row directly in the table, with no request to the platform, to clear the last
  // thing that blocks the deletion.
  ASSERT_TRUE(orm::Query<Disposition>(t_->db()).Where("\"id\" = ?", "D1").Delete());
  auto deleted = platforms_->DelSubPlatform(kLower);
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ(deleted->ID, kLower);
  EXPECT_EQ(Count<SubPlatform>(), 0);
  EXPECT_FALSE(registry_->PlatformLink(kLower)) << "the link entry goes with the row";

  // A subscription accepted by a platform deleted meanwhile is not saved as an orphan.
  Subscribe late;
  late.ID = "S2";
  late.FormID = kLower;
  gat1400db::PlatformDB store(t_->shared());
  // Calls the store directly to stand for a deletion that falls between the platform's acceptance
  // and the save. The save looks up the platform's row first and fails with not-found.
  auto orphan = store.SavePlatformSubscribe(kLower, late);
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orm::IsErrRecordNotFound(orphan.error())) << orphan.error().text();
  EXPECT_EQ(Count<Subscribe>(), 0);
}

TEST_F(LowerPlatformsDb, RestrictionTrimsTheIDAndReachesTheLinkEntry) {
  Add();
  RegisterAged(0);
  // The leading space and the trailing tab must be removed before the lookup, or no row would
  // match.
  ASSERT_TRUE(platforms_->UpdatePlatformRestrict(std::string(" ") + kLower + "\t",
                                                 {"34020000005030000011"}));
  auto row = platforms_->GetPlatformByID(kLower);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->CascadeIDs, std::vector<std::string>{"34020000005030000011"});
  // The link entry gets the same list at once, without a new registration.
  EXPECT_EQ(registry_->PlatformCascadeIDs(kLower),
            std::vector<std::string>{"34020000005030000011"});
  auto missing = platforms_->UpdatePlatformRestrict("34020000005030000099", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Reason(), web::ErrStore.Reason());
}

TEST_F(LowerPlatformsDb, DeviceListQueryAndSyncHandTheDevicesOn) {
  Add();
  RegisterAged(0);
  peer_->Answer(200,
                R"({"APEListObject":{"APEObject":[{"ApeID":"34020000001190000001",)"
                R"("Password":"cam-secret"},{"ApeID":"34020000001190000002"}],"TotalNum":2}})");
  FindSubPlatformAPEsInput in;
  // The space and the ampersand have to be percent-encoded; a bare "&" would end the value and
  // start another parameter.
  in.Value = "east gate & west";
  in.PageRecordNum = 5;
  in.RecordStartNo = 2;
  auto list = platforms_->SyncPlatformDevices(kLower, in);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->APEListObject.TotalNum, 2);
  // A sync asks for 99999 records in place of the caller's 5, while RecordStartNo is passed on as
  // given.
  EXPECT_EQ(peer_->requests().back().url,
            "http://127.0.0.1:7100/VIID/APEs?IDs=&value=east%20gate%20%26%20west"
            "&PageRecordNum=99999&RecordStartNo=2");
  // The devices are handed on one by one, so a list of two gives two entries, each with a single
  // device whose ApeID equals the entry's DeviceID.
  ASSERT_EQ(forwarded_.size(), 2u);
  for (const auto& entry : forwarded_) {
    EXPECT_EQ(entry.FormID, kLower);
    EXPECT_EQ(entry.NotifyObject->InfoIDs, "DeviceList");
    EXPECT_EQ(entry.NotifyObject->ExecuteOperation, 2);
    ASSERT_TRUE(entry.NotifyObject->DeviceList);
    const auto& objs = entry.NotifyObject->DeviceList->APEListObject.APEObject;
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_EQ(objs[0].ApeID, entry.NotifyObject->DeviceID);
    EXPECT_EQ(objs[0].Password, "") << "no password travels up";
  }

  // Status 200 with a body that is not JSON still counts as a failure of the platform.
  peer_->Answer(200, "<html>busy</html>");
  auto html = platforms_->GetPlatformDevices(kLower, in);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().Reason(), ErrSubPlatform.Reason());
}

TEST_F(LowerPlatformsDb, ReceivedNotificationKeepsItsRowWhenTheFileCannotGo) {
  SubscribeNotification row;
  row.ID = "N1";
  row.SubscribeID = "S1";
  row.Path = "2026121610/N1_notification.json";
  // Written straight to the table, standing for a notification that has already been received
  // along with its file.
  ASSERT_TRUE(orm::Upsert(t_->db(), row));
  auto listed = platforms_->FindSubscribeNotifications("S1", {});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->second, 1);

  filer_.FailDeletes(true);
  auto failed = platforms_->DelSubscribeNotificationByID("N1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Reason(), web::ErrBadRequest.Reason());
  // The file is deleted before the row, so a failed file deletion leaves the row, and with it the
  // path needed to try again.
  EXPECT_EQ(Count<SubscribeNotification>(), 1);

  filer_.FailDeletes(false);
  ASSERT_TRUE(platforms_->DelSubscribeNotificationByID("N1"));
  EXPECT_EQ(filer_.deleted(), std::vector<std::string>{row.Path});
  EXPECT_EQ(Count<SubscribeNotification>(), 0);
  // The row is looked up first, so a repeated deletion fails there.
  EXPECT_FALSE(platforms_->DelSubscribeNotificationByID("N1"));
}

}  // namespace
}  // namespace morvane::gat1400
