// The console's device, upper-platform and sharing handlers keep the view library's tables in
// step with the database, and the start-up loading fills them; over the real device store on
// the database the test run selects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "internal/api/device_handlers.h"
#include "internal/core/device/store/devicedb/devicedb.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"
#include "pkg/json/json.h"
#include "pkg/orm/testdb.h"
#include "pkg/web/webtest.h"

namespace morvane::api {
namespace {

using web::webtest::Serve;

constexpr char kDevice[] = "34020000001190000001";
constexpr char kUp[] = "34020000005030000009";
constexpr int64_t kNow = 1'800'000'000;

// The view library's clock, at kNow unless a test moves it.
std::atomic<int64_t> g_now{kNow};

// Builds the options for a core whose time the tests control. The lambda reads g_now whenever it
// is called, so storing a new value moves the time of a core that already exists. With start_loops
// off, the tests take queued announcements themselves through TakeQueuedEvent.
gat1400::CoreOptions TestClock() {
  gat1400::CoreOptions options;
  options.start_loops = false;
  options.clock = [] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(g_now.load()));
  };
  return options;
}

// The name is pasted in without escaping, so it must not contain quotes or backslashes. The
// password is there because an update with an empty one is refused.
std::string DeviceBody(const std::string& name) {
  return R"({"ApeID":")" + std::string(kDevice) + R"(","Name":")" + name +
         R"(","Password":"Dev#Secret1"})";
}

std::string CascadeBody() {
  return R"({"id":")" + std::string(kUp) +
         R"(","name":"city","username":"u","password":"Up#Secret1","ip":"10.1.1.1","port":80,)"
         R"("virtual_group_id":3})";
}

// Wires the real handlers to a real device store and a view library core, with requests going
// through the engine. The handlers and the coordinator keep references to objects owned by the
// members below, so the declaration order matters: members are destroyed in reverse, and engine_
// goes before what its routes refer to.
class ConsoleTablesDbTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes the test framework skip the test body, so the tests can use the
  // members without checking them for null.
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    auto store = std::make_shared<devicedb::DB>(t_->shared());
    ASSERT_TRUE(store->AutoMigrate(true));
    devices_ = std::make_shared<device::Core>(store);
    // g_now is shared by the tests of this process, and one that stopped halfway could have left
    // it moved.
    g_now = kNow;
    auto core = gat1400::NewCore("34020000005030000001", store_, nullptr, nullptr, {}, TestClock());
    ASSERT_TRUE(core);
    view_ = *core;
    // The coordinator and the handlers must be given the same registry and federation as the tests
    // inspect through view_, otherwise a change made by a request would not show up there.
    admin_ = std::make_shared<deviceadmin::Coordinator>(*devices_, view_->registry(),
                                                        view_->federation(), logger::Logger());
    auto h =
        std::make_shared<const Device>(*devices_, *admin_, view_->registry(), view_->federation());
    // The token handler does nothing, so requests reach the handlers without credentials.
    const web::HandlerFunc no_token = [](web::Context&) {};
    RegisterDeviceRoutes(engine_, h, no_token);
    RegisterCascadeRoutes(engine_, h, no_token, {});
    RegisterAPEQueryRoute(engine_, h, no_token);
  }

  // Sends a request that is expected to succeed. A status other than 200 is reported with its
  // method, path and body, but the test continues. Requests meant to be refused go through Serve
  // directly.
  int Call(const std::string& method, const std::string& path, const std::string& body = "") {
    auto r = Serve(engine_, method, path, {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(r.response.status, 200) << method << " " << path << ": " << r.response.body;
    return r.response.status;
  }

  // The next device announcement, which must be there already.
  gat1400::NotifyEntry Announcement() {
    // Both levels are checked: n tells whether an entry was queued, and *n is the entry's pointer.
    // Callers get null on failure and must test for it before reading fields.
    auto n = view_->federation().TakeQueuedEvent();
    EXPECT_TRUE(n && *n) << "no announcement";
    return n ? *n : nullptr;
  }

  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<gat1400::testing::FederationStore> store_ =
      std::make_shared<gat1400::testing::FederationStore>();
  std::shared_ptr<device::Core> devices_;
  std::shared_ptr<gat1400::Core> view_;
  std::shared_ptr<deviceadmin::Coordinator> admin_;
  web::Engine engine_;
};

TEST_F(ConsoleTablesDbTest, DeviceChangesAreAnnouncedAndApplied) {
  Call("POST", "/devices", DeviceBody("north"));
  Call("PUT", std::string("/devices/") + kDevice, DeviceBody("south"));
  // Both changes were made before the queue is read, so this also checks order and content: the
  // first entry still says "north" although the device is "south" by now. In these announcements
  // operation 1 is a creation, 2 an edit and, further down, 3 a deletion.
  for (auto [operation, name] : {std::pair{1, "north"}, std::pair{2, "south"}}) {
    auto n = Announcement();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ((std::pair{n->InfoIDs, n->ExecuteOperation}),
              (std::pair{std::string("DeviceList"), int64_t{operation}}));
    EXPECT_EQ(n->DeviceID, kDevice);
    ASSERT_TRUE(n->DeviceList);
    ASSERT_EQ(n->DeviceList->APEListObject.APEObject.size(), 1u);
    const auto& ape = n->DeviceList->APEListObject.APEObject[0];
    // The request bodies carried a password, and the announcement must go out with that field
    // empty.
    EXPECT_EQ((std::tuple{ape.ApeID, ape.Name, ape.Password}),
              (std::tuple{std::string(kDevice), std::string(name), std::string()}));
    EXPECT_EQ(n->DeviceList->APEListObject.TotalNum, 0);
  }

  // A registered device gets its new limit at once.
  gat1400::Registry& registry = view_->registry();
  // The device has to be in the registry before the limit changes, because the point is that an
  // existing entry is updated. It starts with a cap of -1.
  registry.RegisterDevice(kDevice, "south", -1);
  Call("PUT", std::string("/devices/") + kDevice + "/limit", R"({"max_count":7})");
  // Seven kept uploads against the new cap of 7 give 7 of 7, so CapReached turns true. It shows
  // that the PUT reached the registry and not just the database.
  for (int i = 0; i < 7; ++i) registry.AdmitUpload(kDevice).reservation.Keep();
  EXPECT_TRUE(registry.CapReached(kDevice));
  EXPECT_EQ(registry.LiveState(kDevice)->current_count, 7);

  // The platform and the sharing row exist so that deleting the device has a sharing entry to
  // clear away.
  Call("POST", std::string("/cascades"), CascadeBody());
  Call("POST", std::string("/cascades/") + kUp + "/share",
       R"({"devices":[")" + std::string(kDevice) + R"("],"face":true})");
  Call("DELETE", std::string("/devices/") + kDevice);
  EXPECT_FALSE(registry.LiveState(kDevice));
  EXPECT_EQ(view_->federation().ShareCount(), 0u);
  // This takes the next entry in the queue and finds the deletion, which proves that the limit
  // change, the new platform and the sharing request announced nothing in between.
  auto gone = Announcement();
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->ExecuteOperation, 3);
  const auto& ape = gone->DeviceList->APEListObject.APEObject.at(0);
  // A deletion is announced by ID, with the name left empty.
  EXPECT_EQ((std::pair{ape.ApeID, ape.Name}), (std::pair{std::string(kDevice), std::string()}));
  EXPECT_FALSE(view_->federation().TakeQueuedEvent());
}

TEST_F(ConsoleTablesDbTest, DeviceQueryShowsTheLiveState) {
  Call("POST", "/devices", DeviceBody("north"));
  struct Case {
    int64_t heartbeat;  // 0: loaded at start-up, never registered since
    std::string online;
    std::string heartbeat_at;
  };
  // The online rule includes its boundary: a heartbeat 89 or 90 seconds old counts as online
  // ("1"), and one 91 seconds old as offline ("2"). The "x" merely means that some heartbeat time
  // must be shown, since the check below compares emptiness and not the text.
  const Case cases[] = {
      {kNow - 89, "1", "x"},
      {kNow - 90, "1", "x"},
      {kNow - 91, "2", "x"},
      {0, "2", ""},
  };
  for (const auto& tc : cases) {
    // The count is placed in the backing store and not in the registry, and the query must still
    // report 4 after either way of entering the device.
    store_->SetCount(kDevice, 4);
    if (tc.heartbeat == 0) {
      // The earlier cases registered this same device, so the empty heartbeat expected here also
      // requires LoadDevice to reset what they left.
      view_->registry().LoadDevice(kDevice, "north");
    } else {
      // Registration stamps the heartbeat with the current time. The clock is moved back for that
      // call and restored before the query, so the age is measured from kNow.
      g_now = tc.heartbeat;
      view_->registry().RegisterDevice(kDevice, "north", -1);
      g_now = kNow;
    }
    auto r = Serve(engine_, "GET", "/VIID/APEs");
    device::APEList list;
    ASSERT_TRUE(json::Decode(r.response.body, list)) << r.response.body;
    const auto& ape = list.APEListObject.APEObject.at(0);
    EXPECT_EQ(ape.IsOnline, tc.online) << tc.heartbeat;
    EXPECT_EQ(ape.CurrentCount, 4) << tc.heartbeat;
    EXPECT_EQ(ape.HeartbeatAt.empty(), tc.heartbeat_at.empty()) << tc.heartbeat;
    EXPECT_EQ(ape.Password, "");
  }
}

TEST_F(ConsoleTablesDbTest, UpperPlatformLinksAndSharingEntries) {
  const std::string share = std::string("/cascades/") + kUp + "/share";
  // No platform has been created yet, so sharing with it must be refused. The same path succeeds
  // later in this test once the platform exists.
  auto refused = Serve(engine_, "POST", share, {}, R"({"devices":["A"]})");
  EXPECT_EQ(refused.response.status, 400);
  EXPECT_NE(refused.response.body.find("平台不存在"), std::string::npos);

  Call("POST", "/cascades", CascadeBody());
  auto link = view_->federation().GetCascade(kUp);
  ASSERT_TRUE(link);
  EXPECT_EQ((std::tuple{link->Record.IP, link->Record.Port, link->Record.Password}),
            (std::tuple{std::string("10.1.1.1"), int64_t{80}, std::string("Up#Secret1")}));
  EXPECT_FALSE(link->Registered);

  // The list shows the link's state: "OK" while registered.
  view_->federation().TEST_SetRegistered(kUp, true);
  auto listed = Serve(engine_, "GET", "/cascades");
  EXPECT_NE(listed.response.body.find(R"("status":"OK")"), std::string::npos)
      << listed.response.body;
  // An edit replaces the link, which registers again with the saved values.
  Call("PUT", std::string("/cascades/") + kUp,
       R"({"name":"city","username":"u","password":"Up#Secret1","ip":"10.1.1.2","port":81})");
  link = view_->federation().GetCascade(kUp);
  ASSERT_TRUE(link);
  // The link was marked registered above, so false here shows that the edit dropped the old state
  // along with the old address.
  EXPECT_EQ((std::pair{link->Record.IP, link->Registered}),
            (std::pair{std::string("10.1.1.2"), false}));
  Call("PUT", std::string("/cascades/") + kUp + "/devices", R"({"device_ids":["D1"]})");
  EXPECT_EQ(view_->federation().GetCascade(kUp)->Record.DeviceIDs, std::vector<std::string>{"D1"});

  Call("POST", share, R"({"devices":["A","B"],"person":true})");
  // A sharing entry is keyed by the platform ID followed directly by the device ID.
  auto a = view_->federation().GetShare(std::string(kUp) + "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((std::tuple{a->ID, a->PlatformID, a->APEID}),
            (std::tuple{std::string(kUp) + "A", std::string(kUp), std::string("A")}));
  // The body set "person" alone, yet the device list is let through as well. Comparing the whole
  // map also catches a missing or an extra key.
  EXPECT_EQ(a->InfoIDs, (decltype(a->InfoIDs){{"DeviceList", true},
                                              {"PersonObjectList", true},
                                              {"FaceObjectList", false},
                                              {"MotorVehicleObjectList", false},
                                              {"NonMotorVehicleObjectList", false}}));
  // The row is named in the body by its combined key, and B's entry must survive the removal of
  // A's.
  Call("DELETE", "/cascades/share/", R"({"id":")" + std::string(kUp) + R"(A"})");
  EXPECT_EQ(view_->federation().GetShare(std::string(kUp) + "A"), nullptr);
  EXPECT_NE(view_->federation().GetShare(std::string(kUp) + "B"), nullptr);

  Call("DELETE", std::string("/cascades/") + kUp);
  EXPECT_FALSE(view_->federation().GetCascade(kUp));
  // B's entry was still present before the platform was deleted, so a count of 0 means the
  // deletion took the platform's sharing with it.
  EXPECT_EQ(view_->federation().ShareCount(), 0u);
}

TEST_F(ConsoleTablesDbTest, StartupLoadingFillsTheTablesFromTheDatabase) {
  Call("POST", "/devices", DeviceBody("north"));
  Call("POST", "/cascades", CascadeBody());
  Call("POST", std::string("/cascades/") + kUp + "/share",
       R"({"devices":[")" + std::string(kDevice) + R"("]})");
  // A fresh view library, as after a restart.
  auto fresh = gat1400::NewCore("34020000005030000001",
                                std::make_shared<gat1400::testing::FederationStore>(), nullptr,
                                nullptr, {}, TestClock());
  ASSERT_TRUE(fresh);
  // The coordinator and routes from SetUp were built on the former core's tables, which is why the
  // loading below uses a new coordinator made for this one.
  view_ = *fresh;

  ASSERT_TRUE(
      deviceadmin::Coordinator(*devices_, view_->registry(), view_->federation(), logger::Logger())
          .LoadTables());
  auto link = view_->federation().GetCascade(kUp);
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->Registered);
  auto entry = view_->federation().GetShare(std::string(kUp) + kDevice);
  ASSERT_NE(entry, nullptr);
  // A row without any object flag still lets the device list through.
  EXPECT_TRUE(entry->InfoIDs.at("DeviceList"));
  EXPECT_FALSE(entry->InfoIDs.at("FaceObjectList"));
  const gat1400::Registry& registry = view_->registry();
  auto device = registry.LiveState(kDevice);
  ASSERT_TRUE(device);
  // Loading is not a registration: the device is known by name, but its heartbeat stays 0 until it
  // registers.
  EXPECT_EQ(device->heartbeat_at, 0);
  EXPECT_TRUE(registry.CapReached(kDevice));  // cap 0 until it registers
  EXPECT_EQ(registry.DeviceName(kDevice), "north");
}

}  // namespace
}  // namespace morvane::api
