/*
 * Runs dispatch end to end: a notification goes into Notifire, or a forwarded one into
 * TranspondHandler, which leave posts waiting; DeliverWaitingPosts then sends them over HTTP to
 * fake upper platforms. The tests compare what arrived with the records in the shared store. The
 * core starts no loops, so a test makes both calls, in that order, before it counts anything, and
 * sets up subscriptions and shares before them. One test skips the queue and calls NotifireTo
 * against scripted answers, to pin down which answer counts as delivery and how many tries are
 * made.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/testutil/local_server.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using testing::ActiveSubscription;
using testing::FakeUpperPlatform;
using testing::StoredFace;

// The core's own ID, which posts are expected to carry in their User-Identify header.
constexpr char kServerID[] = "34020000005030000001";

// A Core without loops; the test calls the workers' handling and the subscribers' senders
// itself.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreOptions options;
    options.start_loops = false;
    config::Bootstrap config;
    config.gat1400.host = "127.0.0.1";
    config.gat1400.port = "8080";
    auto core = NewCore(kServerID, store_, nullptr, nullptr, config, options);
    // After a fatal failure in SetUp googletest does not run the test body, so the tests use core_
    // without checking it.
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
    ASSERT_TRUE(a_.ready() && b_.ready());
  }

  // `up_id` is what ties a subscription to the rows made by Share: both must name the same
  // platform. `detail` is the comma-separated list of codes the subscription asks for.
  void Subscribe(const std::string& id, const std::string& up_id, const std::string& detail,
                 const FakeUpperPlatform& to) {
    core_->federation().AddSubscribes(ActiveSubscription(id, up_id, detail, to.NotifyURL()));
  }

  void Share(const std::string& up_id, const std::string& device_id, ShareFlags flags) {
    core_->federation().StoreShare(NewShareInfo(up_id, device_id, flags));
  }

  // Builds a small notification in which only the member named by InfoIDs is filled; a name
  // without a branch here leaves every list absent. Persons, vehicles, things and scenes get an ID
  // and nothing else, so tests about images or object device IDs use faces.
  static NotifyEntry Upload(const std::string& list, const std::string& device_id) {
    auto n = std::make_shared<SubscribeNotificationObject>();
    n->InfoIDs = list;
    n->ExecuteOperation = 1;
    n->DeviceID = device_id;
    if (list == "FaceObjectList") {
      // Two faces, so that a test can see whether each object is handled and not just the first.
      n->FaceObjectList.emplace().FaceListObject.FaceObject = {StoredFace("F1", device_id),
                                                               StoredFace("F2", device_id)};
    } else if (list == "PersonObjectList") {
      auto p = std::make_shared<PersonObject>();
      p->PersonID = "P1";
      n->PersonObjectList.emplace().PersonListObject.PersonObject = {p};
    } else if (list == "MotorVehicleObjectList") {
      auto v = std::make_shared<MotorVehicleObject>();
      v->MotorVehicleID = "V1";
      n->MotorVehicleObjectList.emplace().MotorVehicleListObject.MotorVehicleObject = {v};
    } else if (list == "ThingObjectList") {
      n->ThingObjectList.emplace().ThingListObject.ThingObject.emplace_back().ThingID = "T1";
    } else if (list == "SceneObjectList") {
      n->SceneObjectList.emplace().SceneListObject.SceneObject.emplace_back().SceneID = "S1";
    } else if (list == "DeviceList") {
      n->DeviceList.emplace().APEListObject.APEObject.emplace_back().ApeID = device_id;
    }
    return n;
  }

  // Registers lower platform `id`, forwarding to `cascade_ids`.
  void RegisterLowerPlatform(const std::string& id, std::vector<std::string> cascade_ids) {
    SubPlatform lower;
    lower.ID = id;
    lower.CascadeIDs = std::move(cascade_ids);
    store_->SetPlatform(lower);
    // A failed ASSERT leaves only this helper: the calling test runs on, already marked as failed.
    ASSERT_TRUE(core_->registry().RegisterPlatform(id, "10.0.0.9"));
  }

  // Shared with the core, so a test can read the records that dispatch writes. Members are
  // destroyed from the bottom up: both platforms go first, then this reference to the core, then
  // the one to the store.
  std::shared_ptr<testing::FederationStore> store_ = std::make_shared<testing::FederationStore>();
  std::shared_ptr<Core> core_;
  FakeUpperPlatform a_;
  FakeUpperPlatform b_;
};

// Who receives each list: A shares device D1 for faces, B shares device D2 with no flag; lower
// platform L1 forwards to B, L0 to nobody; DX is known to no table.
TEST_F(DispatchTest, TheSharingRuleDecidesWhoReceivesEachList) {
  // Both subscriptions name the codes of all lists sent below, so a post that does not come is
  // held back by the sharing rule and not by the detail codes.
  Subscribe("SA", "A", "3,11,12,13,15,16", a_);
  Subscribe("SB", "B", "3,11,12,13,15,16", b_);
  core_->registry().RegisterDevice("D1", "gate", -1);
  core_->registry().RegisterDevice("D2", "door", -1);
  Share("A", "D1", {.face = true});
  Share("B", "D2", {});
  RegisterLowerPlatform("L1", {"B"});
  RegisterLowerPlatform("L0", {});
  const struct {
    const char* list;
    const char* sender;
    int to_a;
    int to_b;
  } cases[] = {
      {"FaceObjectList", "D1", 1, 0},
      {"PersonObjectList", "D1", 0, 0},        // its flag is not set
      {"MotorVehicleObjectList", "D1", 0, 0},  // nor this one
      {"ThingObjectList", "D1", 1, 0},         // things, scenes and device lists: the row
      {"SceneObjectList", "D1", 1, 0},
      {"DeviceList", "D1", 1, 0},
      {"FaceObjectList", "D2", 0, 0},
      {"ThingObjectList", "D2", 0, 1},
      {"SceneObjectList", "D2", 0, 1},
      {"DeviceList", "D2", 0, 1},
      {"FaceObjectList", "DX", 0, 0},  // a sender that no sharing row names
      {"ThingObjectList", "DX", 0, 0},
      {"DeviceList", "DX", 0, 0},
      {"FaceObjectList", "L1", 0, 1},  // a lower platform's own uploads: its restriction
      {"SceneObjectList", "L1", 0, 1},
      {"FaceObjectList", "L0", 0, 0},
      {"ThingObjectList", "L0", 0, 0},
  };
  // The platforms count posts over the whole test, so the expected numbers are running totals.
  // Delivering after each row ties a wrong count to the row where it first appears.
  int total_a = 0;
  int total_b = 0;
  for (const auto& c : cases) {
    core_->federation().Notifire(0, Upload(c.list, c.sender));
    core_->federation().DeliverWaitingPosts();
    total_a += c.to_a;
    total_b += c.to_b;
    EXPECT_EQ(a_.Count("/notify"), total_a) << c.list << " from " << c.sender;
    EXPECT_EQ(b_.Count("/notify"), total_b) << c.list << " from " << c.sender;
  }
  // One record for each post: 4 to A and 5 to B make 9. Rows that reach nobody leave no record.
  EXPECT_EQ(store_->records().size(), static_cast<size_t>(total_a + total_b));

  // A device deleted in the console: its list goes where it was shared when it was announced,
  // although its sharing entries are dropped before dispatch.
  Share("B", "D3", {});
  device::APEObject gone;
  gone.ApeID = "D3";
  // Must come before DropShares: the receivers are those that share the device at this moment.
  core_->federation().AnnounceDevice(Federation::kDeviceDeleted, gone);
  core_->federation().DropShares([](const ShareInfo& e) { return e.APEID == "D3"; });
  // No loop takes the event from the queue, so the test takes it and hands it to Notifire itself.
  auto announced = core_->federation().TakeQueuedEvent();
  ASSERT_TRUE(announced);
  core_->federation().Notifire(0, *announced);
  core_->federation().DeliverWaitingPosts();
  EXPECT_EQ(a_.Count("/notify"), total_a);
  const auto got = b_.Received();
  // B's list still holds the 5 posts of the table, so this one makes 6 and is the last.
  ASSERT_EQ(got.size(), static_cast<size_t>(total_b + 1));
  EXPECT_EQ(got.back().ExecuteOperation, Federation::kDeviceDeleted);
  EXPECT_EQ(got.back().DeviceList->APEListObject.APEObject.at(0).ApeID, "D3");
}

// Each subscriber's copy and each record own what they change: A sees the device under its
// virtual ID, B under the real one, and neither the records' paths nor the virtual ID reach
// the queued notification.
TEST_F(DispatchTest, PostsCarryImagesRecordsKeepPathsAndCopiesStayApart) {
  Subscribe("SA", "A", "12", a_);
  Subscribe("SB", "B", "12", b_);
  // Only A has a link with a virtual group, and the virtual ID of DX is set in that same group 7.
  // The two numbers must agree for A to see "V-DX"; B has no link and gets the real ID.
  device::CascadeLink link;
  link.ID = "A";
  link.VirtualGroupID = 7;
  core_->federation().AddCascade(link);
  core_->registry().SetVirtualID(7, "DX", "V-DX");
  Share("A", "DX", {.face = true});
  Share("B", "DX", {.face = true});
  // Kept in a variable so that the queued objects can be compared once both posts are out.
  auto upload = Upload("FaceObjectList", "DX");
  core_->federation().Notifire(2, upload);
  core_->federation().DeliverWaitingPosts();

  for (auto* platform : {&a_, &b_}) {
    const auto got = platform->Received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].FaceObjectList);
    const auto& faces = got[0].FaceObjectList->FaceListObject.FaceObject;
    ASSERT_EQ(faces.size(), 2u);
    for (const auto& face : faces) {
      // The virtual ID replaces the DeviceID of the face; the image entry inside it is expected to
      // keep "DX" for both platforms.
      EXPECT_EQ(face->DeviceID, platform == &a_ ? "V-DX" : "DX");
      EXPECT_EQ(face->SubImageList.SubImageInfoObject.at(0).Data, "aGVsbG8=");
      EXPECT_EQ(face->SubImageList.SubImageInfoObject.at(0).StoragePath,
                "http://127.0.0.1:8080/2026121610/" + face->FaceID + "_11.jpg");
      EXPECT_EQ(face->SubImageList.SubImageInfoObject.at(0).DeviceID, "DX");
    }
    const auto req = platform->notifications().at(0);
    EXPECT_EQ(req.Header("User-Identify"), kServerID);
    EXPECT_EQ(req.Header("Content-Type"), "application/VIID+JSON");
    // The page numbers count notifications, not objects: two faces in one notification still give
    // 1 and 1.
    EXPECT_NE(req.body.find(R"("PageRecordNum":1,"TotalNum":1)"), std::string::npos);
  }

  const auto records = store_->records();
  ASSERT_EQ(records.size(), 2u);
  // Expected values are chosen by UpID, because the test assumes no order between the records of
  // the two subscribers.
  for (const auto& r : records) {
    EXPECT_EQ(r.Result, "OK");
    EXPECT_EQ(r.TryCount, 0);
    EXPECT_FALSE(r.Pending);
    EXPECT_EQ(r.DeliveredAt.size(), 19u) << r.DeliveredAt;
    EXPECT_EQ(r.InfoIDs, "FaceObjectList");
    EXPECT_EQ(r.DeviceID, "DX");
    EXPECT_EQ(r.SubscribeID, r.UpID == "A" ? "SA" : "SB");
    EXPECT_EQ(r.NotificationID.size(), 34u);
    ASSERT_TRUE(r.Ext.FaceObjectList);
    for (const auto& face : r.Ext.FaceObjectList->FaceListObject.FaceObject) {
      EXPECT_EQ(face->DeviceID, r.UpID == "A" ? "V-DX" : "DX");  // as sent
      const auto& image = face->SubImageList.SubImageInfoObject.at(0);
      // In the record the relative path takes the place of the image data, and StoragePath is the
      // server's address plus that path.
      EXPECT_EQ(image.Data, "2026121610/" + face->FaceID + "_11.jpg");
      EXPECT_EQ(image.StoragePath, "http://127.0.0.1:8080/" + image.Data);
    }
  }
  // Rewriting a device ID or an image on shared objects would show up here, since the copies start
  // out with the same face pointers as the upload.
  for (const auto& face : upload->FaceObjectList->FaceListObject.FaceObject) {
    EXPECT_EQ(face->DeviceID, "DX");
    EXPECT_EQ(face->SubImageList.SubImageInfoObject.at(0).Data, "aGVsbG8=");
  }
}

TEST_F(DispatchTest, DeviceStatusListsShowEachSubscriberOnlyItsSharedDevices) {
  FakeUpperPlatform c;
  Subscribe("SA", "A", "4", a_);
  Subscribe("SB", "B", "4", b_);
  // C asks for status lists but shares no device, which makes it the case of a list with nothing
  // left in it.
  Subscribe("SC", "C", "3,4", c);
  Share("A", "D1", {});
  Share("B", "D2", {});
  auto n = std::make_shared<SubscribeNotificationObject>();
  n->InfoIDs = "DeviceStatusList";
  n->ExecuteOperation = 1;
  auto& statuses = n->DeviceStatusList.emplace().APEStatusListObject.APEStatusObject;
  for (const char* id : {"D1", "D2"}) statuses.push_back({id, "1", "20261216100000"});
  core_->federation().Notifire(3, n);
  core_->federation().DeliverWaitingPosts();

  std::vector<std::string> ids;
  // The map is ordered by address, so the order of `ids` varies between runs; that is harmless
  // because the IDs are only compared with one another.
  const std::map<FakeUpperPlatform*, std::vector<std::string>> want = {
      {&a_, {"D1"}}, {&b_, {"D2"}}, {&c, {}}};
  for (const auto& [platform, devices] : want) {
    const auto got = platform->Received();
    // C gets a post too: filtering empties its list but does not hold the post back.
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].DeviceStatusList);
    std::vector<std::string> seen;
    for (const auto& s : got[0].DeviceStatusList->APEStatusListObject.APEStatusObject) {
      seen.push_back(s.ApeID);
    }
    EXPECT_EQ(seen, devices);
    ids.push_back(got[0].NotificationID);
  }
  // The filter works on each subscriber's copy, so the queued list still has both devices.
  EXPECT_EQ(n->DeviceStatusList->APEStatusListObject.APEStatusObject.size(), 2u);
  // Notification IDs: local time to the millisecond, the worker, 16 digits; never repeated.
  for (const auto& id : ids) {
    // 14 digits to the second and 3 of milliseconds make 17, then one for the worker and 16 more:
    // 34 in all. That puts the worker at index 17, and Notifire was called above with worker 3.
    ASSERT_EQ(id.size(), 34u) << id;
    EXPECT_EQ(id[17], '3') << id;
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  }
  // A failed ASSERT above ends the test, so `ids` has three entries here. The three posts come
  // from one Notifire call on one worker, so the time and worker digits alone may not tell them
  // apart.
  EXPECT_TRUE(ids[0] != ids[1] && ids[1] != ids[2] && ids[0] != ids[2]);
}

TEST_F(DispatchTest, ASubscriptionWithoutEndTimeReceivesNothing) {
  auto s = ActiveSubscription("S", "A", "12", a_.NotifyURL());
  // Everything else matches: code "12", a live address and a share with the face flag. The empty
  // EndTime alone stops the post.
  s.Ext.EndTime = "";
  core_->federation().AddSubscribes(s);
  Share("A", "DX", {.face = true});
  core_->federation().Notifire(0, Upload("FaceObjectList", "DX"));
  core_->federation().DeliverWaitingPosts();
  EXPECT_EQ(a_.Count("/notify"), 0);
  // The subscription is passed over before any post is made, so not even a pending record is left.
  EXPECT_TRUE(store_->records().empty());
}

// A receive address that answers each post from a script, and counts them.
class ScriptedSubscriber {
 public:
  explicit ScriptedSubscriber(std::deque<server::Response> script)
      : script_(std::move(script)), server_([this](server::Request& req, server::Responder& out) {
          // The handler may run on a thread of the server while the test calls bodies(), so both
          // take the lock.
          std::lock_guard lock(mu_);
          bodies_.push_back(req.body);
          // A used-up script repeats its last reply: {busy} answers all three tries with busy,
          // while {busy, ok} gives busy once and ok from then on. An empty script answers with a
          // default Response.
          server::Response reply = script_.empty() ? script_last_ : script_.front();
          if (!script_.empty()) {
            script_last_ = script_.front();
            script_.pop_front();
          }
          out.Send(std::move(reply));
        }) {}

  std::string Url() const { return server_.Url("/notify"); }
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mu_);
    return bodies_;
  }

 private:
  mutable std::mutex mu_;
  std::deque<server::Response> script_;  // GUARDED_BY(mu_); the last reply repeats
  server::Response script_last_;         // GUARDED_BY(mu_)
  std::vector<std::string> bodies_;      // GUARDED_BY(mu_)
  // Declared last on purpose: its handler uses the members above, so it must be built after them
  // and destroyed before them.
  testutil::LocalServer server_;
};

// Only a 2xx answer whose status list gives StatusCode 0 for the notification delivers it. A
// StatusCode other than 0 refuses it, three tries at most; anything else fails it at once and
// leaves it pending.
TEST_F(DispatchTest, NotifireToDeliversOnlyWhatTheAnswerConfirms) {
  const auto reply = [](int status, std::string body) {
    return server::Response{status, {}, std::move(body)};
  };
  const auto ok = reply(200, R"({"ResponseStatusObject":[{"StatusCode":0}]})");
  // The first entry reports 0 and the answer is still a refusal, so a reader that stops at the
  // first entry fails these rows. Neither entry has an Id to pick it out.
  const auto busy = reply(
      200, R"({"ResponseStatusObject":[{"StatusCode":0},{"StatusCode":1,"StatusString":"x"}]})");
  // The other accepted shape, with the status list one level deeper. Its entries carry an Id, so
  // an entry for another notification can be told from the one for "N1".
  const auto wrapped = [&](const char* entries) {
    return reply(200, std::string(R"({"ResponseStatusListObject":{"ResponseStatusObject":[)") +
                          entries + "]}}");
  };
  const struct {
    const char* name;
    std::deque<server::Response> script;
    Delivery delivery;
    // Failed tries only: refused once and then confirmed gives 1 for 2 posts, refused every time 3
    // for 3, and a 503 after a refusal 2 for 2.
    int64_t tries;
    std::string result;  // a prefix of it
    size_t posts;
  } cases[] = {
      {"refused once, then confirmed", {busy, ok}, Delivery::kDelivered, 1, "OK", 2},
      {"refused every time", {busy}, Delivery::kRefused, 3, "codeObj[1] err[x]", 3},
      {"wrapped, confirmed",
       {wrapped(R"({"Id":"N1","StatusCode":0})")},
       Delivery::kDelivered,
       0,
       "OK",
       1},
      {"wrapped, refused",
       {wrapped(R"({"Id":"N1","StatusCode":1,"StatusString":"no"})")},
       Delivery::kRefused,
       3,
       "codeObj[1] err[no]",
       3},
      {"the entry that names it decides",
       {wrapped(R"({"Id":"other","StatusCode":1},{"Id":"N1","StatusCode":0})")},
       Delivery::kDelivered,
       0,
       "OK",
       1},
      {"500 with an empty list",
       {reply(500, R"({"ResponseStatusObject":[]})")},
       Delivery::kFailed,
       1,
       "code[500] err[",
       1},
      {"500 with {}", {reply(500, "{}")}, Delivery::kFailed, 1, "code[500] err[{}]", 1},
      {"200 with {}", {reply(200, "{}")}, Delivery::kFailed, 1, "code[200] err[", 1},
      {"200 with an empty body", {reply(200, "")}, Delivery::kFailed, 1, "code[200] err[", 1},
      {"503 after a refusal", {busy, reply(503, "")}, Delivery::kFailed, 2, "code[503]", 2},
  };
  SubscribeNotificationList body;
  auto& n = body.SubscribeNotificationListObject.SubscribeNotificationObject.emplace_back();
  n.InfoIDs = "DeviceList";
  // The wrapped answers name this ID; with another one their entries would no longer belong to the
  // notification.
  n.NotificationID = "N1";
  for (const auto& c : cases) {
    // A new server for each row, so the script and the list of bodies start afresh.
    ScriptedSubscriber subscriber(c.script);
    const auto got = core_->federation().NotifireTo(subscriber.Url(), body);
    EXPECT_EQ(got.delivery, c.delivery) << c.name;
    EXPECT_EQ(got.failed_tries, c.tries) << c.name;
    EXPECT_TRUE(got.result.starts_with(c.result)) << c.name << ": " << got.result;
    const auto bodies = subscriber.bodies();
    EXPECT_EQ(bodies.size(), c.posts) << c.name;
    // A retry repeats the post byte for byte, so the subscriber sees the same NotificationID
    // again.
    for (const auto& b : bodies) EXPECT_EQ(b, bodies.front()) << c.name;
  }
  // Nothing is expected to listen on this port, so the connection is refused and there is no HTTP
  // answer to judge. That counts as a failure after one try, not as a refusal worth repeating.
  const uint16_t closed = testutil::FreeLoopbackPort();
  const auto refused = core_->federation().NotifireTo(
      "http://127.0.0.1:" + std::to_string(closed) + "/notify", body);
  EXPECT_EQ(refused.delivery, Delivery::kFailed);
  EXPECT_EQ(refused.failed_tries, 1);
  EXPECT_NE(refused.result.find("127.0.0.1"), std::string::npos) << refused.result;
  // An address that cannot be parsed is reported through the result like other failures.
  EXPECT_EQ(core_->federation().NotifireTo("not a url", body).delivery, Delivery::kFailed);
}

// The record of a post that failed once and then passed holds the failed try.
TEST_F(DispatchTest, RecordsHoldTheTriesOfThePost) {
  Subscribe("SA", "A", "12", a_);
  Share("A", "DX", {.face = true});
  a_.FailNotifications(1);
  core_->federation().Notifire(0, Upload("FaceObjectList", "DX"));
  core_->federation().DeliverWaitingPosts();
  // The count includes the failed post: one failed and one accepted make 2, yet both belong to a
  // single record.
  EXPECT_EQ(a_.Count("/notify"), 2);
  const auto records = store_->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].TryCount, 1);
  EXPECT_EQ(records[0].Result, "OK");
}

// An address that refuses connections is tried once and then backs off: every post to it
// stays pending, none is recorded as delivered, and another address of the same platform
// gets its posts meanwhile.
TEST_F(DispatchTest, ARefusingAddressBacksOffAndItsPostsStayPending) {
  const uint16_t closed = testutil::FreeLoopbackPort();
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed) + "/notify";
  // Added directly because Subscribe takes its address from a running fake platform. Both
  // subscriptions belong to A, so the one share below serves them both.
  core_->federation().AddSubscribes(ActiveSubscription("DEAD", "A", "12", dead));
  Subscribe("LIVE", "A", "12", a_);
  Share("A", "DX", {.face = true});
  // Three uploads for two subscriptions make six posts, three waiting for each address.
  for (int i = 0; i < 3; ++i) core_->federation().Notifire(0, Upload("FaceObjectList", "DX"));
  core_->federation().DeliverWaitingPosts();
  EXPECT_EQ(a_.Count("/notify"), 3);
  std::vector<int64_t> tries;
  for (const auto& r : store_->records()) {
    if (r.SubscribeID == "LIVE") {
      EXPECT_FALSE(r.Pending);
      continue;
    }
    EXPECT_TRUE(r.Pending);
    EXPECT_EQ(r.DeliveredAt, "");
    tries.push_back(r.TryCount);
    // Only a post that was really tried is expected to hold the connection error.
    if (r.TryCount > 0) {
      EXPECT_NE(r.Result.find("127.0.0.1"), std::string::npos) << r.Result;
    }
  }
  // The first post to the dead address uses the single try; the other two meet the back-off and
  // are recorded with 0 tries, in the order they were queued.
  EXPECT_EQ(tries, (std::vector<int64_t>{1, 0, 0}));
}

// Forwarding goes only to the upper platforms that the lower platform's restriction names,
// with no sharing check, device IDs unchanged and no device name.
TEST_F(DispatchTest, ForwardingFollowsTheLowerPlatformsRestriction) {
  // Both platforms ask for faces, so only the restriction of L1, which names A alone, keeps B out.
  Subscribe("SA", "A", "12", a_);
  Subscribe("SB", "B", "12", b_);
  core_->registry().RegisterDevice("D1", "gate", -1);  // registered and shared with nobody
  device::CascadeLink link;
  link.ID = "A";
  link.VirtualGroupID = 7;
  core_->federation().AddCascade(link);
  // With this mapping a post made by Notifire would show A the virtual ID, so the real "D1"
  // arriving below shows that forwarding leaves IDs alone.
  core_->registry().SetVirtualID(7, "D1", "V-D1");
  RegisterLowerPlatform("L1", {"A"});

  auto item = std::make_shared<TranspondObject>();
  item->NotifyObject = Upload("FaceObjectList", "D1");
  // FormID, not the notification's DeviceID, selects the restriction that applies: here it is L1,
  // although the faces come from D1.
  item->FormID = "L1";
  core_->federation().TranspondHandler(1, item);
  core_->federation().DeliverWaitingPosts();
  auto stranger = std::make_shared<TranspondObject>();
  stranger->NotifyObject = Upload("FaceObjectList", "D1");
  stranger->FormID = "34020000001190000001";  // a collection device: no lower platform
  core_->federation().TranspondHandler(1, stranger);
  core_->federation().DeliverWaitingPosts();

  const auto got = a_.Received();
  // The one post is that of L1; an item whose sender is no registered lower platform goes to
  // nobody.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].FaceObjectList->FaceListObject.FaceObject.at(0)->DeviceID, "D1");
  EXPECT_EQ(b_.Count("/notify"), 0);
  const auto records = store_->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].DeviceName, "");
  EXPECT_EQ(records[0].DeviceID, "L1");  // the sender a post made again is judged by
  EXPECT_EQ(records[0].UpID, "A");
  const auto& image = records[0]
                          .Ext.FaceObjectList->FaceListObject.FaceObject.at(0)
                          ->SubImageList.SubImageInfoObject.at(0);
  EXPECT_EQ(image.Data, "2026121610/F1_11.jpg");
  EXPECT_EQ(image.StoragePath, "http://127.0.0.1:8080/2026121610/F1_11.jpg");
  EXPECT_EQ(item->NotifyObject->FaceObjectList->FaceListObject.FaceObject.at(0)
                ->SubImageList.SubImageInfoObject.at(0)
                .StoragePath,
            "2026121610/F1_11.jpg");  // the producer's objects stay as they were
}

// A device list goes upward without passwords, whether this server announces it or forwards
// it from a lower platform; its record keeps none either.
TEST_F(DispatchTest, DeviceListsGoUpwardWithoutPasswords) {
  Subscribe("SA", "A", "3", a_);
  RegisterLowerPlatform("L1", {"A"});
  // A receives the list in two ways: this share lets the announced one through, and the
  // restriction of L1 above the forwarded one.
  Share("A", "D1", {});
  // Builds a new notification on each call, so a password emptied in one cannot make the check of
  // the other pass.
  auto device_list = [] {
    auto n = std::make_shared<SubscribeNotificationObject>();
    n->InfoIDs = "DeviceList";
    n->ExecuteOperation = 2;
    n->DeviceID = "D1";
    auto& apes = n->DeviceList.emplace().APEListObject.APEObject;
    for (const char* id : {"D1", "D2"}) {
      device::APEObject ape;
      ape.ApeID = id;
      ape.Password = "Dev#Secret1";
      apes.push_back(ape);
    }
    return n;
  };
  core_->federation().Notifire(0, device_list());
  auto forwarded = std::make_shared<TranspondObject>();
  forwarded->NotifyObject = device_list();
  forwarded->FormID = "L1";
  core_->federation().TranspondHandler(0, forwarded);
  core_->federation().DeliverWaitingPosts();

  const auto got = a_.Received();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& n : got) {
    ASSERT_TRUE(n.DeviceList);
    // Both devices arrive although only D1 is shared: a device list is judged by its sender and
    // sent whole, unlike a status list, which is cut down for each subscriber.
    ASSERT_EQ(n.DeviceList->APEListObject.APEObject.size(), 2u);
    for (const auto& ape : n.DeviceList->APEListObject.APEObject) EXPECT_EQ(ape.Password, "");
  }
  // Searches the raw text as well, which would also catch a password in a field that the parsed
  // notification does not show.
  for (const auto& req : a_.notifications()) {
    EXPECT_EQ(req.body.find("Dev#Secret1"), std::string::npos) << req.body;
  }
  for (const auto& r : store_->records()) {
    for (const auto& ape : r.Ext.DeviceList->APEListObject.APEObject) EXPECT_EQ(ape.Password, "");
  }
  EXPECT_EQ(forwarded->NotifyObject->DeviceList->APEListObject.APEObject[0].Password,
            "Dev#Secret1");  // the queued notification is the producer's, not changed
}

}  // namespace
}  // namespace morvane::gat1400
