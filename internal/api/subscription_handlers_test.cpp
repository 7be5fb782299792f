/*
 * Drives the subscription and notification routes through an in-memory engine and a real Core,
 * then checks both the replies and the state left in the federation. The fixture builds store,
 * core and routes anew for each test, so no test sees another's subscriptions. Within a test the
 * requests build on each other: the lists and deletions work on what the earlier requests stored,
 * so their order matters.
 */
#include "internal/api/subscription_handlers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/json/json.h"
#include "pkg/testutil/process.h"
#include "pkg/web/webtest.h"

namespace morvane::api {
namespace {

using web::webtest::Serve;

// Both subscriptions end in 2099, so neither runs out while the tests run.
constexpr char kTwo[] = R"({"SubscribeListObject":{"SubscribeObject":[
  {"SubscribeID":"S1","SubscribeDetail":"12","EndTime":"20991231235959","ReceiveAddr":"http://a"},
  {"SubscribeID":"S2","SubscribeDetail":"13","EndTime":"20991231235959","ReceiveAddr":"http://b"}]}})";

// The routes over a Core without loops; every admission check lets the request through.
class SubscriptionHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the store an entry for UP1, the sender whose subscriptions the first test expects to
    // become active.
    store_->SetCascadeDeviceIDs("UP1", {});
    config::Bootstrap config;
    config.gat1400.prefix_dir = dir_.path().string();
    gat1400::CoreOptions options;
    // Without loops nothing else takes entries from the forwarding queue, so a test can read
    // exactly what a request put there.
    options.start_loops = false;
    auto filer = std::make_shared<gat1400::LocalWriter>(config.gat1400.prefix_dir, 0, nullptr, 0);
    auto core = gat1400::NewCore("34020000005030000001", store_, filer, nullptr, config, options);
    // A fatal failure in SetUp also skips the test body, so core_ is not used when it could not be
    // built.
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
    const web::HandlerFunc pass = [](web::Context&) {};
    RegisterSubscriptionRoutes(
        engine_, std::make_shared<const Subscriptions>(core_->federation(), logger::Logger()),
        {pass, pass, pass});
  }

  // Members are destroyed from the last to the first: the engine, whose handlers refer to the
  // federation, goes before the core, and the directory goes last.
  testutil::TempDir dir_;
  std::shared_ptr<gat1400::testing::FederationStore> store_ =
      std::make_shared<gat1400::testing::FederationStore>();
  std::shared_ptr<gat1400::Core> core_;
  web::Engine engine_;
};

TEST_F(SubscriptionHandlersTest, SubscriptionsOfAnUpperPlatformBecomeActiveThoseOfTheConsoleDoNot) {
  auto r = Serve(engine_, "POST", "/VIID/Subscribes", {{"User-Identify", "UP1"}}, kTwo);
  EXPECT_EQ(r.response.status, 200);
  gat1400::ResponseStatusListOutput out;
  ASSERT_TRUE(json::Decode(r.response.body, out)) << r.response.body;
  ASSERT_EQ(out.ResponseStatusListObject.ResponseStatusObject.size(), 2u);
  for (const auto& s : out.ResponseStatusListObject.ResponseStatusObject) {
    EXPECT_EQ(s.RequestURL, "/VIID/Subscribes");
    EXPECT_EQ(s.StatusCode, 0);
  }
  EXPECT_TRUE(core_->federation().ActiveSubscription("S1") &&
              core_->federation().ActiveSubscription("S2"));

  // Without "User-Identify" the request counts as the console's: C1 is stored, as the next list
  // shows, but does not become active.
  r = Serve(engine_, "PUT", "/VIID/Subscribes", {},
            R"({"SubscribeListObject":{"SubscribeObject":[{"SubscribeID":"C1"}]}})");
  EXPECT_EQ(r.response.status, 200);
  EXPECT_FALSE(core_->federation().ActiveSubscription("C1"));

  // Without up_id the list counts C1 alone, although S1 and S2 of UP1 are stored too.
  r = Serve(engine_, "GET", "/VIID/Subscribes");
  EXPECT_EQ(r.response.status, 200);
  EXPECT_NE(r.response.body.find(R"("TotalNum":1)"), std::string::npos) << r.response.body;
  EXPECT_NE(r.response.body.find(R"("SubscribeID":"C1")"), std::string::npos);
  // The whole body is compared, so that an empty result is known to be written as an empty list
  // and not as null.
  r = Serve(engine_, "GET", "/VIID/Subscribes?up_id=UP9");
  EXPECT_EQ(r.response.body, R"({"TotalNum":0,"SubscribeObject":[]})");
  // The second page of one row still reports both subscriptions of UP1: the total ignores the
  // paging.
  r = Serve(engine_, "GET", "/VIID/Subscribes?up_id=UP1&PageRecordNum=1&RecordStartNo=2");
  EXPECT_NE(r.response.body.find(R"("TotalNum":2)"), std::string::npos) << r.response.body;

  // S9 was never stored and still gets a status of its own. The request has no sender, so it may
  // end S1, which belongs to UP1.
  r = Serve(engine_, "DELETE", "/VIID/Subscribes?IDList=S1,S9");
  ASSERT_TRUE(json::Decode(r.response.body, out));
  ASSERT_EQ(out.ResponseStatusListObject.ResponseStatusObject.size(), 2u);
  EXPECT_FALSE(core_->federation().ActiveSubscription("S1"));
  // Splitting an absent IDList gives one empty ID, hence one status with an empty Id and code 0
  // instead of an empty list.
  r = Serve(engine_, "DELETE", "/VIID/Subscribes");
  ASSERT_TRUE(json::Decode(r.response.body, out));
  ASSERT_EQ(out.ResponseStatusListObject.ResponseStatusObject.size(), 1u);
  EXPECT_EQ(out.ResponseStatusListObject.ResponseStatusObject[0].Id, "");
  EXPECT_EQ(out.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 0);
}

TEST_F(SubscriptionHandlersTest, ReceivedNotificationsAreFiledAndTheFiledQueuedForForwarding) {
  // The second ID contains a step to the parent directory and is the one expected to be refused;
  // the valid ones around it show that one refusal does not stop the rest.
  const std::string three = R"({"SubscribeNotificationListObject":{"SubscribeNotificationObject":[
    {"NotificationID":"N1","InfoIDs":"ThingObjectList"},
    {"NotificationID":"../N2","InfoIDs":"ThingObjectList"},
    {"NotificationID":"N3","InfoIDs":"DeviceList"}]}})";
  auto r = Serve(engine_, "POST", "/VIID/SubscribeNotifications", {{"User-Identify", "L1"}}, three);
  EXPECT_EQ(r.response.status, 200);
  gat1400::ResponseStatusListOutput out;
  ASSERT_TRUE(json::Decode(r.response.body, out));
  const auto& statuses = out.ResponseStatusListObject.ResponseStatusObject;
  // There is one status per notification in the order sent, so index 1 below belongs to the
  // refused one.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses.at(0).RequestURL, "/VIID/SubscribeNotifications");
  EXPECT_EQ(statuses.at(1).StatusCode, 1);  // N2 cannot be filed
  // TakeQueuedForward gives an empty result once the queue is drained, which ends the loop.
  std::vector<gat1400::TranspondEntry> queued;
  while (auto e = core_->federation().TakeQueuedForward()) queued.push_back(*e);
  // The one that was refused goes nowhere.
  ASSERT_EQ(queued.size(), 2u);
  // FormID is the sender taken from "User-Identify", not a value from the body.
  EXPECT_EQ(queued[0]->FormID, "L1");
  EXPECT_EQ(queued[0]->NotifyObject->NotificationID, "N1");
  EXPECT_EQ(queued[1]->NotifyObject->NotificationID, "N3");
}

TEST_F(SubscriptionHandlersTest, BodiesAndQueriesThatCannotBeBoundAnswer400) {
  // Two bodies that are not complete JSON, a page size that is no number and a start time that is
  // no time: each must fail before the federation is called.
  const struct {
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"POST", "/VIID/Subscribes", "not json"},
      {"POST", "/VIID/SubscribeNotifications", "{"},
      {"GET", "/VIID/Subscribes?PageRecordNum=x", ""},
      {"GET", "/notifications?start_at=yesterday", ""},
  };
  for (const auto& c : cases) {
    auto r = Serve(engine_, c.method, c.target, {}, c.body);
    EXPECT_EQ(r.response.status, 400) << c.method << " " << c.target;
    EXPECT_NE(r.response.body.find("ErrBadRequest"), std::string::npos) << r.response.body;
  }
  // The truncated notification body must have queued nothing.
  EXPECT_FALSE(core_->federation().TakeQueuedForward());
  // The same route with no query at all is valid, so the 400 above came from the value of
  // start_at.
  auto r = Serve(engine_, "GET", "/notifications");
  EXPECT_EQ(r.response.status, 200);
  EXPECT_EQ(r.response.body, R"({"total":0,"items":[]})");
}

}  // namespace
}  // namespace morvane::api
