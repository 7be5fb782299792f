// Pending notification records: posted again by the outboxes of their receive addresses while
// the upper platform's link is up, after a registration, and without one once the address
// answers again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/testutil/eventually.h"
#include "pkg/testutil/process.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::milliseconds;
using testing::FakeUpperPlatform;

using testutil::Eventually;

NotificationRecord Pending(const std::string& id, const std::string& subscribe_id,
                           const std::string& up_id) {
  NotificationRecord r;
  r.NotificationID = id;
  r.SubscribeID = subscribe_id;
  r.UpID = up_id;
  r.DeviceID = "D1";  // shared with every upper platform of these tests
  r.InfoIDs = "DeviceList";
  r.Ext.NotificationID = id;
  r.Ext.SubscribeID = subscribe_id;
  r.Ext.InfoIDs = "DeviceList";
  r.Result = "code[503] err[]";
  r.TryCount = 1;
  r.Pending = true;
  return r;
}

// How often each notification ID reached `platform`.
std::map<std::string, int> Posted(const FakeUpperPlatform& platform) {
  std::map<std::string, int> out;
  for (const auto& n : platform.Received()) ++out[n.NotificationID];
  return out;
}

class PendingDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(up_.ready());
    config::Bootstrap config;
    config.gat1400.prefix_dir = dir_.path().string();
    config.gat1400.host = "127.0.0.1";
    config.gat1400.port = "8080";
    CoreOptions options;
    options.start_loops = false;
    auto core = NewCore("34020000005030000001", store_, nullptr,
                        std::make_shared<httpclient::CurlTransport>(), config, options);
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
    for (const char* up_id : {"UP1", "UP2"}) {
      federation().StoreShare(NewShareInfo(up_id, "D1", {.face = true}));
    }
  }
  Federation& federation() { return core_->federation(); }
  void Link(const std::string& up_id) {
    federation().AddCascade(up_.Link(up_id));
    federation().TEST_SetRegistered(up_id, true);
  }

  testutil::TempDir dir_;
  FakeUpperPlatform up_;
  std::shared_ptr<testing::FederationStore> store_ = std::make_shared<testing::FederationStore>();
  std::shared_ptr<Core> core_;
};

// Only the pending records of active subscriptions whose platform is linked are posted, each
// once, oldest first, and then marked delivered with their earlier tries kept. Refused records
// and those of a subscription no longer active stay as they are; those of a platform whose
// link is down wait for its registration.
TEST_F(PendingDeliveryTest, PendingRecordsOfLinkedPlatformsArePostedOnceOldestFirst) {
  federation().AddSubscribes(testing::ActiveSubscription("S1", "UP1", "12", up_.NotifyURL()));
  federation().AddSubscribes(testing::ActiveSubscription("S2", "UP2", "12", up_.NotifyURL()));
  Link("UP1");
  for (int i = 0; i < 120; ++i) store_->AddRecord(Pending("N" + std::to_string(i), "S1", "UP1"));
  store_->AddRecord(Pending("GONE", "OLD", "UP1"));
  auto refused = Pending("REFUSED", "S1", "UP1");
  refused.Pending = false;
  refused.Result = "codeObj[1] err[busy]";
  store_->AddRecord(refused);
  store_->AddRecord(Pending("LATER", "S2", "UP2"));

  federation().NotificationReSend("UP1");
  federation().DeliverWaitingPosts();
  std::vector<std::string> order;
  for (const auto& n : up_.Received()) order.push_back(n.NotificationID);
  ASSERT_EQ(order.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(order[i], "N" + std::to_string(i));
  for (const auto& r : store_->records()) {
    const bool posted = r.SubscribeID == "S1" && r.NotificationID != "REFUSED";
    EXPECT_EQ(r.Pending, !posted && r.NotificationID != "REFUSED") << r.NotificationID;
    EXPECT_EQ(r.Result == "OK", posted) << r.NotificationID;
    EXPECT_EQ(!r.DeliveredAt.empty(), posted) << r.NotificationID;
    EXPECT_EQ(r.TryCount, 1) << r.NotificationID;
  }

  // A registration with UP2 brings its record.
  federation().AddCascade(up_.Link("UP2"));
  federation().CascadesRegister();
  federation().DeliverWaitingPosts();
  const auto posted = Posted(up_);
  EXPECT_EQ(posted.size(), 121u);
  EXPECT_EQ(posted.count("LATER"), 1u);
  EXPECT_EQ(posted.count("GONE") + posted.count("REFUSED"), 0u);
}

// A record holds the stored paths, in the form this version writes or as older ones did; the
// post made from it carries the file's bytes again and StoragePath as this server's URL, for
// things and scenes as for faces.
TEST_F(PendingDeliveryTest, ImagesAreReadBackFromTheirFiles) {
  federation().AddSubscribes(testing::ActiveSubscription("S1", "UP1", "12,15,16", up_.NotifyURL()));
  Link("UP1");
  std::filesystem::create_directories(dir_.path() / "2026121610");
  const auto path = (dir_.path() / "2026121610" / "X1_11.jpg").string();
  std::ofstream(path) << "hello";
  const std::string url = "http://127.0.0.1:8080/" + path;
  SubImageInfo stored;
  stored.ImageID = "X101";
  stored.Data = path;
  SceneSubImageInfo stored_in_place;
  stored_in_place.ImageID = "X101";
  stored_in_place.Data = path;
  // (list, StoragePath as the record keeps it)
  const struct {
    const char* list;
    std::string storage_path;
  } cases[] = {
      {"FaceObjectList", path}, {"FaceObjectList", url}, {"ThingObjectList", ""},
      {"ThingObjectList", url}, {"SceneObjectList", ""}, {"SceneObjectList", url},
  };
  for (const auto& c : cases) {
    NotificationRecord r = Pending(std::string(c.list) + c.storage_path, "S1", "UP1");
    r.InfoIDs = r.Ext.InfoIDs = c.list;
    stored.StoragePath = stored_in_place.StoragePath = c.storage_path;
    if (r.InfoIDs == "FaceObjectList") {
      auto face = testing::StoredFace("X1", "D1");
      face->SubImageList.SubImageInfoObject = {stored};
      r.Ext.FaceObjectList.emplace().FaceListObject.FaceObject = {face};
    } else if (r.InfoIDs == "ThingObjectList") {
      auto& thing = r.Ext.ThingObjectList.emplace().ThingListObject.ThingObject.emplace_back();
      thing.SubImageList.SubImageInfoObject = {stored_in_place};
    } else {
      auto& scene = r.Ext.SceneObjectList.emplace().SceneListObject.SceneObject.emplace_back();
      scene.SubImageList.SubImageInfoObject = {stored_in_place};
    }
    store_->AddRecord(r);
  }
  federation().NotificationReSend("UP1");
  federation().DeliverWaitingPosts();
  const auto got = up_.Received();
  ASSERT_EQ(got.size(), std::size(cases));
  for (const auto& n : got) {
    std::vector<std::pair<std::string, std::string>> images;  // (Data, StoragePath)
    auto keep = [&](const auto& list) {
      for (const auto& image : list.SubImageInfoObject) {
        images.emplace_back(image.Data, image.StoragePath);
      }
    };
    if (n.FaceObjectList) keep(n.FaceObjectList->FaceListObject.FaceObject.at(0)->SubImageList);
    if (n.ThingObjectList) keep(n.ThingObjectList->ThingListObject.ThingObject.at(0).SubImageList);
    if (n.SceneObjectList) keep(n.SceneObjectList->SceneListObject.SceneObject.at(0).SubImageList);
    EXPECT_EQ(images, (std::vector<std::pair<std::string, std::string>>{{"aGVsbG8=", url}}))
        << n.NotificationID;
  }
}

// A record is posted again only where its list may go now, by the same rule as the first
// post: what its platform may no longer receive, or never could, is settled unsent.
TEST_F(PendingDeliveryTest, RecordsArePostedAgainOnlyWhereTheirListMayGoNow) {
  federation().AddSubscribes(
      testing::ActiveSubscription("S1", "UP1", "3,4,12,15", up_.NotifyURL()));
  Link("UP1");
  core_->registry().RegisterDevice("D2", "door", -1);
  for (const auto& [id, restriction] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"L1", {"UP1"}}, {"L0", {}}}) {
    SubPlatform lower;  // stored, not registered since the server started
    lower.ID = id;
    lower.CascadeIDs = restriction;
    store_->SetPlatform(lower);
  }
  // (record ID, list, the record's device, whether it is posted, its operation)
  const struct {
    const char* id;
    const char* list;
    const char* device;
    bool posted;
    int64_t operation = 1;
  } cases[] = {
      {"FACE-D1", "FaceObjectList", "D1", true},
      {"THING-D1", "ThingObjectList", "D1", true},
      {"FACE-D2", "FaceObjectList", "D2", false},  // D2 is shared with nobody
      {"THING-D2", "ThingObjectList", "D2", false},
      {"LIST-D2", "DeviceList", "D2", false},
      // The deletion of a device that is gone, recorded where it was shared; a device that
      // still exists is judged by its rows.
      {"DELETED-D9", "DeviceList", "D9", true, Federation::kDeviceDeleted},
      {"DELETED-D2", "DeviceList", "D2", false, Federation::kDeviceDeleted},
      {"FACE-L1", "FaceObjectList", "L1", true},  // a lower platform by its stored restriction
      {"FACE-L0", "FaceObjectList", "L0", false},
      {"FACE-NONE", "FaceObjectList", "", false},  // a record that names no sender
      {"STATUS", "DeviceStatusList", "", true},
      {"TOLLGATE", "Tollgate", "D1", false},  // a list of no kind at all
  };
  for (const auto& c : cases) {
    NotificationRecord r = Pending(c.id, "S1", "UP1");
    r.DeviceID = c.device;
    r.InfoIDs = r.Ext.InfoIDs = c.list;
    r.Ext.ExecuteOperation = c.operation;
    if (r.InfoIDs == "DeviceStatusList") {
      auto& statuses = r.Ext.DeviceStatusList.emplace().APEStatusListObject.APEStatusObject;
      for (const char* ape : {"D1", "D2"}) statuses.push_back({ape, "1", "20261216100000"});
    }
    store_->AddRecord(r);
  }
  federation().NotificationReSend("UP1");
  federation().DeliverWaitingPosts();

  std::map<std::string, SubscribeNotificationObject> posted;
  for (const auto& n : up_.Received()) posted[n.NotificationID] = n;
  for (const auto& c : cases) EXPECT_EQ(posted.count(c.id), c.posted ? 1u : 0u) << c.id;
  ASSERT_TRUE(posted["STATUS"].DeviceStatusList);
  const auto& statuses = posted["STATUS"].DeviceStatusList->APEStatusListObject.APEStatusObject;
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].ApeID, "D1");  // D2's entry is not UP1's to see
  for (const auto& r : store_->records()) {
    EXPECT_FALSE(r.Pending) << r.NotificationID;
    const bool sent = posted.count(r.NotificationID) != 0;
    EXPECT_EQ(r.Result, sent ? "OK" : std::string(Federation::kNotShared)) << r.NotificationID;
    EXPECT_EQ(r.DeliveredAt.empty(), !sent) << r.NotificationID;
  }
}

// Posts to one address with a 50 ms time-out until Relax, so that a subscriber that holds its
// reply is given up on quickly; everything else, and that address after Relax, gets the usual
// time-out, so that the answers of a loaded machine are not taken for silence.
class ImpatientClient final : public httpclient::RoundTripper {
 public:
  explicit ImpatientClient(std::string url) : url_(std::move(url)) {}
  Result<httpclient::Response> RoundTrip(const httpclient::Request& request) const override {
    const bool impatient = !relaxed_.load() && request.url == url_;
    return (impatient ? impatient_ : usual_).RoundTrip(request);
  }
  void Relax() { relaxed_.store(true); }

 private:
  const std::string url_;
  const httpclient::CurlTransport impatient_{httpclient::CurlOptions{.timeout = milliseconds(50)}};
  const httpclient::CurlTransport usual_;
  std::atomic<bool> relaxed_{false};
};

std::shared_ptr<SubscribeNotificationObject> FaceUpload(size_t i) {
  auto n = std::make_shared<SubscribeNotificationObject>();
  n->InfoIDs = "FaceObjectList";
  n->ExecuteOperation = 1;
  n->DeviceID = "D1";
  n->FaceObjectList.emplace().FaceListObject.FaceObject = {
      testing::StoredFace("F" + std::to_string(i), "D1")};
  return n;
}

// With the loops running: an address that does not answer while uploads go on holds up
// nothing of another address, is tried a few times a back-off rather than once an upload,
// keeps every notification pending, and once it answers and the platform registers again
// gets each of them exactly once.
TEST(PendingDelivery, EverythingASilentAddressMissedIsDeliveredOnceAfterItsRegistration) {
  FakeUpperPlatform silent;
  FakeUpperPlatform live;
  ASSERT_TRUE(silent.ready() && live.ready());
  silent.DelayNotifications(milliseconds(300));
  auto store = std::make_shared<testing::FederationStore>();
  CoreOptions options;
  options.link_interval = std::chrono::hours(1);  // the test runs the link pass itself
  auto client = std::make_shared<ImpatientClient>(silent.NotifyURL());
  options.peer_client = client;
  auto made = NewCore("34020000005030000001", store, nullptr,
                      std::make_shared<httpclient::CurlTransport>(), {}, options);
  ASSERT_TRUE(made) << made.error().text();
  Federation& federation = (*made)->federation();
  federation.AddSubscribes(testing::ActiveSubscription("SUB", "UP1", "12", silent.NotifyURL()));
  federation.AddSubscribes(testing::ActiveSubscription("LIVE", "UP2", "12", live.NotifyURL()));
  for (const char* up_id : {"UP1", "UP2"}) {
    federation.StoreShare(NewShareInfo(up_id, "D1", {.face = true}));
  }

  constexpr size_t kUploads = 200;
  const auto started = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kUploads; ++i) {
    ASSERT_TRUE(federation.Publish(FaceUpload(i)));
    ASSERT_TRUE(Eventually([&] { return live.notifications().size() == i + 1; })) << i;
  }
  const auto took = std::chrono::steady_clock::now() - started;
  auto of_up1 = [](const NotificationRecord& r) { return r.UpID == "UP1"; };
  ASSERT_TRUE(Eventually([&] { return store->CountRecords(of_up1) == kUploads; }));
  std::set<std::string> missed;
  for (const auto& r : store->records()) {
    if (r.UpID != "UP1") continue;
    EXPECT_TRUE(r.Pending) << r.NotificationID;
    missed.insert(r.NotificationID);
  }
  EXPECT_EQ(missed.size(), kUploads);
  // The posts in hand when it fell silent, then one probe a back-off: the first back-off is
  // 500 ms, so the uploads' time bounds the probes.
  const auto tried = static_cast<int>(silent.notifications().size());
  EXPECT_GT(tried, 0);
  EXPECT_LE(tried, AddressOutboxes::kSenders + 1 + static_cast<int>(took / milliseconds(500)));

  const size_t before = silent.Received().size();
  silent.DelayNotifications(milliseconds(0));
  client->Relax();
  federation.AddCascade(silent.Link("UP1"));
  federation.CascadesRegister();
  ASSERT_TRUE(Eventually([&] {
    return store->CountRecords(
               [](const NotificationRecord& r) { return r.UpID == "UP1" && r.Pending; }) == 0;
  }));
  const auto received = silent.Received();
  std::multiset<std::string> resent;
  for (size_t i = before; i < received.size(); ++i) resent.insert(received[i].NotificationID);
  EXPECT_EQ(resent.size(), missed.size());
  EXPECT_EQ(std::set<std::string>(resent.begin(), resent.end()), missed);
}

// With the loops running and the link up: an address that answers 503 keeps its posts
// pending, and once it answers properly they are all delivered without a new registration.
TEST(PendingDelivery, PendingPostsFollowOnceTheAddressAnswersWithoutARegistration) {
  FakeUpperPlatform up;
  ASSERT_TRUE(up.ready());
  up.SetReply("/notify", {503, ""});
  auto store = std::make_shared<testing::FederationStore>();
  CoreOptions options;
  options.link_interval = std::chrono::hours(1);
  auto made = NewCore("34020000005030000001", store, nullptr,
                      std::make_shared<httpclient::CurlTransport>(), {}, options);
  ASSERT_TRUE(made) << made.error().text();
  Federation& federation = (*made)->federation();
  federation.AddSubscribes(testing::ActiveSubscription("SUB", "UP1", "12", up.NotifyURL()));
  federation.StoreShare(NewShareInfo("UP1", "D1", {.face = true}));
  federation.AddCascade(up.Link("UP1"));
  federation.TEST_SetRegistered("UP1", true);

  constexpr size_t kUploads = 30;
  for (size_t i = 0; i < kUploads; ++i) ASSERT_TRUE(federation.Publish(FaceUpload(i)));
  auto pending = [&] {
    return store->CountRecords([](const NotificationRecord& r) { return r.Pending; });
  };
  ASSERT_TRUE(Eventually([&] { return store->records().size() == kUploads; }));
  EXPECT_EQ(pending(), kUploads);
  up.SetReply("/notify", {200, testing::kListOK});
  ASSERT_TRUE(Eventually([&] { return pending() == 0; })) << pending();
  for (const auto& r : store->records()) EXPECT_EQ(r.Result, "OK") << r.NotificationID;
  EXPECT_EQ(up.Count("/VIID/System/Register"), 0);
  std::set<std::string> ids;
  for (const auto& n : up.Received()) ids.insert(n.NotificationID);
  EXPECT_EQ(ids.size(), kUploads);
}

}  // namespace
}  // namespace morvane::gat1400
