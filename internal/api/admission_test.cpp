// The admission layers over a view library with a fixed clock, served through a real engine.
#include "internal/api/admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "internal/api/peer_address.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/testing/fake_storer.h"
#include "pkg/web/auth.h"
#include "pkg/web/token.h"
#include "pkg/web/webtest.h"

namespace morvane::api {
namespace {

using web::webtest::Serve;

// Unix second the registry's clock reports unless a test moves now_. Heartbeat ages are written
// against it, so kNow - 90 is a heartbeat exactly 90 seconds old.
constexpr int64_t kNow = 1'800'000'000;
// Characters 11 to 13 of an ID give its kind: 119 here for a collection device, 503 below for
// platforms. Changing them changes which kind of sender a test exercises.
constexpr char kDevice[] = "34020000001190000001";
constexpr char kPlatform[] = "34020000005030000002";
constexpr char kUpper[] = "34020000005030000009";
constexpr char kSigningKey[] = "admission-test-key";

class AdmissionTest : public ::testing::Test {
 protected:
  // Each route puts one admission layer in front of a handler that counts its calls, so passed_
  // shows whether the chain got through, separately from the status of the reply.
  void SetUp() override {
    gat1400::CoreOptions options;
    options.start_loops = false;
    // Reads now_ at each call, so a test can register a sender in the past and come back to kNow
    // without sleeping.
    options.clock = [this] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(now_.load()));
    };
    auto core = gat1400::NewCore("34020000005030000001", store_, nullptr, nullptr, {}, options);
    ASSERT_TRUE(core);
    core_ = *core;
    // The secret lookup returns empty text for each user. The tests send no digest credentials and
    // look only at the challenge, which carries this realm.
    auth_ = httpauth::NewDigestAuthenticator("realm", [](auto, auto) { return ""; });
    const auto passed = [this](web::Context& c) {
      ++passed_;
      c.String(200, "passed");
    };
    gat1400::Registry& registry = core_->registry();
    engine_.POST("/register", CheckRegister(registry, *auth_, logger::Logger()), passed);
    engine_.POST("/limit", CheckLimit(registry), passed);
    // Stands in for an upload handler: it takes over the reservation that AdmitUpload made. A
    // reservation that ends without Keep() gives its place back, and the X-Stored header lets a
    // test choose between the two.
    engine_.POST("/upload", AdmitUpload(registry), [this](web::Context& c) {
      ++passed_;
      auto reservation = TakeReservation(c);
      if (c.GetHeader("X-Stored") == "yes") reservation.Keep();
      c.String(200, "passed");
    });
    // The token layer checks against kSigningKey, so a test must sign its token with the same key.
    engine_.GET("/apes",
                CheckLoginOrCascade(core_->federation(), *auth_, web::AuthMiddleware(kSigningKey)),
                passed);
  }

  // A device registered `heartbeat` (0: loaded at start-up, never registered since) with its
  // cap and today's count.
  void PutDevice(const std::string& id, int64_t heartbeat, int64_t cap = -1, int64_t count = 0) {
    // The count goes into the store first: neither registry call below takes it as an argument, so
    // the store is its only way into the live state.
    store_->SetCount(id, count);
    // LoadDevice takes neither a time nor a cap, so `cap` has no effect on this path.
    if (heartbeat == 0) return core_->registry().LoadDevice(id, "cam");
    // Registration takes the heartbeat from the clock, so the clock stands at `heartbeat` for that
    // one call. Afterwards it is always kNow, whatever the caller had set before.
    now_ = heartbeat;
    core_->registry().RegisterDevice(id, "cam", cap);
    now_ = kNow;
  }

  // Dereferences the live state unchecked, so `id` must already have a device entry.
  int64_t Count(const std::string& id) { return core_->registry().LiveState(id)->current_count; }

  // Sets the link's state directly, without any registration exchange with an upper platform.
  void PutUpper(const std::string& ip, bool registered) {
    device::CascadeLink link;
    link.ID = kUpper;
    link.IP = ip;
    core_->federation().AddCascade(link);
    core_->federation().TEST_SetRegistered(kUpper, registered);
  }

  // Clears passed_ before the request, so afterwards it is 1 when this request reached the handler
  // and 0 when a layer stopped it. Earlier requests never add to it.
  web::webtest::FakeResponder Send(const std::string& method, const std::string& path,
                                   server::HeaderList headers = {},
                                   const std::string& peer = "127.0.0.1") {
    passed_ = 0;
    return Serve(engine_, method, path, std::move(headers), "", peer);
  }

  // Members are destroyed from the bottom up: engine_, whose handlers refer to the registry, goes
  // before core_, and now_, which the core's clock reads, goes last. Keep this order when adding
  // members.
  std::atomic<int64_t> now_{kNow};
  std::shared_ptr<gat1400::testing::FakeStorer> store_ =
      std::make_shared<gat1400::testing::FakeStorer>();
  std::shared_ptr<gat1400::Core> core_;
  std::shared_ptr<httpauth::DigestAuth> auth_;
  web::Engine engine_;
  int passed_ = 0;
};

// A refusal of the digest layers: 401 with a challenge and the chain stopped.
void ExpectChallenge(const web::webtest::FakeResponder& r, int passed, const std::string& what) {
  EXPECT_EQ(r.response.status, 401) << what;
  // Only the start is compared, because the rest of a challenge holds a nonce that changes.
  EXPECT_TRUE(r.Header("WWW-Authenticate").starts_with("Digest realm=\"realm\"")) << what;
  EXPECT_EQ(r.response.body, "401 Unauthorized\n") << what;
  EXPECT_EQ(passed, 0) << what;
}

// The age limit is inclusive: a heartbeat at kNow - 90 passes and one at kNow - 91 is refused.
// Whatever the cause of a refusal, the sender gets the same challenge.
TEST_F(AdmissionTest, RegisterPassesOnlyKnownSendersAliveForAtMost90Seconds) {
  PutDevice(kDevice, kNow - 90);
  PutDevice("34020000001190000091", kNow - 91);
  PutDevice("34020000001190000000", 0);  // loaded at start-up, not registered since
  PutDevice("34020000001190000089", kNow - 89);
  PutDevice("34020000001190000011", kNow - 1);
  // Its heartbeat is one second old, so only the unregistration can cause the refusal expected
  // below.
  core_->registry().UnRegisterDevice("34020000001190000011");
  gat1400::SubPlatform row;
  row.ID = kPlatform;
  // The row must be stored before RegisterPlatform, which fails for a platform it cannot find.
  store_->SetPlatform(row);
  now_ = kNow - 10;
  ASSERT_TRUE(core_->registry().RegisterPlatform(kPlatform, "10.0.0.7"));
  now_ = kNow;
  // A device entry under an ID of another kind is not looked at.
  PutDevice("34020000001210000001", kNow);

  struct Case {
    std::string id;
    bool passes;
  };
  const Case cases[] = {
      {"34020000001190000089", true},
      {kDevice, true},  // 90 s
      {"34020000001190000091", false},
      {"34020000001190000000", false},
      {"34020000001190000011", false},  // unregistered
      {"34020000001190000002", false},  // no entry
      {std::string(kDevice).substr(1), false},
      {std::string(kDevice) + "1", false},
      {kPlatform, true},
      {"34020000005030000003", false},
      {"34020000001210000001", false},
      {"", false},
  };
  for (const auto& tc : cases) {
    auto r = Send("POST", "/register", {{"User-Identify", tc.id}});
    if (tc.passes) {
      EXPECT_EQ(r.response.status, 200) << tc.id;
      EXPECT_EQ(passed_, 1) << tc.id;
    } else {
      ExpectChallenge(r, passed_, tc.id);
    }
  }
}

TEST_F(AdmissionTest, LimitRefusesAnExhaustedCapWithTheStatusRecord) {
  struct Case {
    int64_t cap;
    int64_t count;
    bool passes;
  };
  // A cap of -1 sets no limit and 0 admits nothing. A positive cap refuses once the count reaches
  // it: with cap 5, count 4 passes while 5 and 6 are refused.
  const Case cases[] = {
      {-1, 1'000'000, true}, {0, 0, false}, {5, 5, false}, {5, 6, false}, {5, 4, true}};
  for (const auto& tc : cases) {
    // Registers the same device again in each round, which replaces the cap and count of the round
    // before.
    PutDevice(kDevice, kNow, tc.cap, tc.count);
    auto r = Send("POST", "/limit", {{"User-Identify", kDevice}});
    const std::string what = std::to_string(tc.cap) + "/" + std::to_string(tc.count);
    EXPECT_EQ(passed_, tc.passes ? 1 : 0) << what;
    if (tc.passes) continue;
    EXPECT_EQ(r.response.status, 400) << what;
    // Fourteen digits and the terminating zero take 15 bytes.
    char local[16];
    // The expected time is worked out from kNow in local time, as the reply does it, so the
    // comparison holds in whatever time zone the test runs.
    const std::time_t t = kNow;
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(local, sizeof local, "%Y%m%d%H%M%S", &tm);
    EXPECT_EQ(r.response.body,
              std::string(R"({"ResponseStatusObject":{"Id":")") + kDevice +
                  R"(","StatusCode":1,"RequestURL":"/limit","StatusString":"采集数量超过今日上限",)"
                  R"("LocalTime":")" +
                  local + R"("}})")
        << what;
    // The check alone never counts.
    EXPECT_EQ(Count(kDevice), tc.count) << what;
  }
  // A sender without a device entry (a lower platform) always passes.
  Send("POST", "/limit", {{"User-Identify", kPlatform}});
  EXPECT_EQ(passed_, 1);
}

// Walks a cap of 2: one upload is given back (count 0), two are kept (count 2), and the next is
// refused with the count still at 2.
TEST_F(AdmissionTest, AdmittedUploadsStayCountedOnlyWhenTheHandlerKeepsThem) {
  PutDevice(kDevice, kNow, 2, 0);
  const server::HeaderList stored = {{"User-Identify", kDevice}, {"X-Stored", "yes"}};
  Send("POST", "/upload", {{"User-Identify", kDevice}});  // stores nothing: given back
  EXPECT_EQ(Count(kDevice), 0);
  for (int i = 0; i < 2; ++i) {
    Send("POST", "/upload", stored);
    EXPECT_EQ(passed_, 1);
  }
  EXPECT_EQ(Count(kDevice), 2);
  auto refused = Send("POST", "/upload", stored);
  EXPECT_EQ(passed_, 0);
  EXPECT_EQ(refused.response.status, 400);
  EXPECT_NE(refused.response.body.find("采集数量超过今日上限"), std::string::npos);
  EXPECT_EQ(Count(kDevice), 2);
  Send("POST", "/upload", {{"User-Identify", kPlatform}});  // no device entry: no cap
  EXPECT_EQ(passed_, 1);
}

TEST_F(AdmissionTest, LoginOrCascadeTakesATokenOrARegisteredUpperPlatformAtItsAddress) {
  // Console requests: the bearer-token layer decides.
  auto r = Send("GET", "/apes");
  EXPECT_EQ(r.response.status, 401);
  // The reason in the body tells the token layer's 401 from that of the digest layers, whose body
  // is plain text.
  EXPECT_NE(r.response.body.find("ErrUnauthorizedToken"), std::string::npos) << r.response.body;
  EXPECT_EQ(passed_, 0);
  auto token = web::NewToken(1, 0, 0, "admin", kSigningKey, std::chrono::hours(1));
  ASSERT_TRUE(token);
  Send("GET", "/apes", {{"Authorization", "Bearer " + *token}});
  EXPECT_EQ(passed_, 1);

  struct Case {
    const char* what;
    bool present;
    std::string configured_ip;
    bool registered;
    std::string peer;
    bool passes;
  };
  // The first row passes; the refused rows each break one condition: the peer address, the
  // registration or the link itself. The host name row needs localhost to resolve to 127.0.0.1.
  const Case cases[] = {
      {"registered, from its IP", true, "10.1.1.1", true, "10.1.1.1", true},
      {"registered, from its host name", true, "localhost", true, "127.0.0.1", true},
      {"registered, from elsewhere", true, "10.1.1.1", true, "10.1.1.2", false},
      {"not registered", true, "10.1.1.1", false, "10.1.1.1", false},
      {"unknown platform", false, "", false, "10.1.1.1", false},
  };
  for (const auto& tc : cases) {
    // Drops the link of the previous round, so that the unknown platform row really has none.
    core_->federation().RemoveCascade(kUpper);
    if (tc.present) PutUpper(tc.configured_ip, tc.registered);
    // A token does not stand in for the platform's own admission.
    auto r = Send("GET", "/apes",
                  {{"User-Identify", kUpper}, {"Authorization", "Bearer " + *token}}, tc.peer);
    if (tc.passes) {
      EXPECT_EQ(passed_, 1) << tc.what;
    } else {
      ExpectChallenge(r, passed_, tc.what);
    }
  }
}

TEST(PeerIsHost, ComparesCanonicalAddressesAndResolvedNames) {
  struct Case {
    const char* peer;
    const char* host;
    bool matches;
  };
  // Addresses match by value, not by spelling: "0:0::1" equals "::1", and the IPv4-mapped form
  // equals plain 127.0.0.1. Other hosts are resolved as names. An empty side, an unreadable peer
  // or a name that does not resolve is no match, not an error.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"::1", "0:0::1", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"127.0.0.2", "127.0.0.1", false},
      {"127.0.0.1", "localhost", true},
      {"127.0.0.1", "no-such-host.invalid", false},
      {"127.0.0.1", "", false},
      {"", "127.0.0.1", false},
      {"not an address", "localhost", false},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(PeerIsHost(tc.peer, tc.host), tc.matches) << tc.peer << " " << tc.host;
  }
}

}  // namespace
}  // namespace morvane::api
