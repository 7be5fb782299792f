/*
 * Runs the register, keepalive and unregister exchanges over real HTTP against a fake upper
 * platform, and checks the requests it received and the state kept for the link. The fixture
 * builds a Core without background loops, so the link advances only when a test calls a pass. Each
 * pass reads the fixture's clock and retry draw, which lets minutes of link time go by without
 * waiting. One test leaves the fixture out and calls the client directly against a socket that
 * never answers, in real time.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"
#include "internal/core/gat1400/federation/testing/federation_fixture.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;
using testing::FakeUpperPlatform;

constexpr char kServerID[] = "34020000005030000001";
// Must stay above zero: LinkStep holds back a retry only when the last attempt's time is greater
// than 0.
constexpr int64_t kStart = 1797415200;
constexpr char kRegister[] = "/VIID/System/Register";
constexpr char kKeepalive[] = "/VIID/System/Keepalive";
constexpr char kUnRegister[] = "/VIID/System/UnRegister";

std::shared_ptr<const httpclient::RoundTripper> LinkClient() {
  return std::make_shared<httpclient::CurlTransport>();
}

// A Core without loops whose clock and retry draw the test sets; each Pass is one pass of
// the link loop at the clock's time.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(up_.ready());
    CoreOptions options;
    options.start_loops = false;
    options.clock = [this] { return system_clock::time_point(seconds(now_.load())); };
    options.register_draw = [this] { return draw_.load(); };
    auto core = NewCore(kServerID, store_, nullptr, LinkClient(), {}, options);
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
    core_->federation().AddCascade(up_.Link());
  }

  // The offset counts from kStart, not from the previous pass. The pass sends its requests on the
  // calling thread, so the platform's counts are final on return.
  void PassAt(int64_t offset) {
    now_ = kStart + offset;
    core_->federation().CascadesRegister();
  }
  CascadeState State() { return core_->federation().GetCascade("UP1").value(); }

  std::atomic<int64_t> now_{kStart};
  std::atomic<int> draw_{0};
  FakeUpperPlatform up_;
  std::shared_ptr<testing::FederationStore> store_ = std::make_shared<testing::FederationStore>();
  // Declared last, so it is released first, while the clock and draw that its options read through
  // `this` still exist.
  std::shared_ptr<Core> core_;
};

TEST_F(LinkTest, RegistersAtTheFirstPassAndKeepsAliveEvery55To60Seconds) {
  EXPECT_EQ(State().Status, "");
  // A link never tried before registers without a draw, so this works although draw_ is 0.
  PassAt(5);
  EXPECT_EQ(up_.Count(kRegister), 1);
  EXPECT_EQ(up_.Count(kKeepalive), 0);  // not right after the registration
  auto state = State();
  EXPECT_TRUE(state.Registered);
  EXPECT_EQ(state.Status, "OK");
  EXPECT_EQ(state.LastRegisteredAt, kStart + 5);
  const auto reg = up_.Requests(kRegister).at(0);
  EXPECT_EQ(reg.body, R"({"RegisterObject":{"DeviceID":"34020000005030000001"}})");
  EXPECT_EQ(reg.Header("Content-Type"), "application/VIID+JSON");
  EXPECT_TRUE(reg.Header("Authorization").has_value());

  // Passes every 5 s: the keepalive comes 55 s after the last attempt.
  int keepalives = 0;
  for (int64_t t = 10; t <= 185; t += 5) {
    PassAt(t);
    // The registration at +5 also sets the keepalive time, so keepalives fall due at 5+55=60, then
    // 115 and 170; the next would be at 225, past the loop's end.
    const int expected = t >= 170 ? 3 : t >= 115 ? 2 : t >= 60 ? 1 : 0;
    EXPECT_EQ(up_.Count(kKeepalive), expected) << "at +" << t;
    keepalives = up_.Count(kKeepalive);
  }
  EXPECT_EQ(keepalives, 3);
  EXPECT_EQ(up_.Count(kRegister), 1);
  const auto alive = up_.Requests(kKeepalive).at(0);
  EXPECT_EQ(alive.body, R"({"KeepaliveObject":{"DeviceID":"34020000005030000001"}})");
  EXPECT_EQ(alive.Header("User-Identify"), kServerID);
  EXPECT_FALSE(alive.Header("Authorization").has_value());
}

TEST_F(LinkTest, AKeepaliveAnswered401DropsTheRegistrationAndTheNextPassMayRegisterAgain) {
  PassAt(0);
  up_.SetReply(kKeepalive, {401, "no"});
  PassAt(55);
  auto state = State();
  EXPECT_FALSE(state.Registered);
  EXPECT_EQ(state.Status, "没有权限");
  // Only 60 s have passed since the attempt at +0, less than 300, so the draw decides.
  PassAt(60);  // the draw is 0: no attempt
  EXPECT_EQ(up_.Count(kRegister), 1);
  draw_ = 1;
  PassAt(65);
  // The 401 reply is still set, but registering resets the keepalive time to +65, so this pass
  // sends no keepalive that would drop the link again.
  EXPECT_EQ(up_.Count(kRegister), 2);
  EXPECT_TRUE(State().Registered);
}

TEST_F(LinkTest, AKeepaliveAnswered200WithoutJsonCountsAsSuccess) {
  PassAt(0);
  up_.SetReply(kKeepalive, {200, "pong"});
  PassAt(55);
  EXPECT_TRUE(State().Registered);
  EXPECT_EQ(State().Status, "OK");
  up_.SetReply(kKeepalive,
               {200, R"({"ResponseStatusObject":{"StatusCode":4,"StatusString":"x"}})"});
  PassAt(110);
  EXPECT_FALSE(State().Registered);
  // The number is the HTTP code, not the StatusCode 4 that caused the failure.
  EXPECT_EQ(State().Status, "200:x");
}

TEST_F(LinkTest, RefusedRegistrationsNameTheirCauseAndAreRetriedWithin300Seconds) {
  // The second body loses its space and line break in the status text: "two words\n" becomes
  // "twowords".
  const struct {
    FakeUpperPlatform::Reply reply;
    std::string status;
  } cases[] = {
      {{200, R"({"ResponseStatusObject":{"StatusCode":1,"StatusString":"refused"}})"},
       "200:refused"},
      {{500, "two words\n"}, "status[500 Internal Server Error] err[twowords]"},
  };
  int64_t t = 0;
  for (const auto& c : cases) {
    // Storing the link again replaces its entry, so no earlier attempt delays the first pass of
    // this case.
    core_->federation().AddCascade(up_.Link());  // from scratch
    up_.SetReply(kRegister, c.reply);
    // The platform's counts run on across the cases, so each case compares with its own start.
    const int before = up_.Count(kRegister);
    PassAt(t);
    EXPECT_EQ(State().Status, c.status);
    EXPECT_FALSE(State().Registered);
    // With a draw other than 1, no attempt until 300 s after the last one.
    for (int64_t s = 5; s < 300; s += 5) PassAt(t + s);
    EXPECT_EQ(up_.Count(kRegister), before + 1);
    // The wait is over at exactly 300 s, since only a difference below 300 asks for the draw.
    PassAt(t + 300);
    EXPECT_EQ(up_.Count(kRegister), before + 2);
    // A draw of 1 retries at once.
    draw_ = 1;
    // Just 5 s after the attempt at +300, so only the draw lets this one through.
    PassAt(t + 305);
    EXPECT_EQ(up_.Count(kRegister), before + 3);
    draw_ = 0;
    t += 1000;
  }
}

TEST_F(LinkTest, CloseUnregistersOnlyWhereRegistered) {
  FakeUpperPlatform other;
  ASSERT_TRUE(other.ready());
  other.SetReply(kRegister, {500, "down"});
  core_->federation().AddCascade(other.Link("UP2"));
  PassAt(0);
  ASSERT_TRUE(State().Registered);
  ASSERT_FALSE(core_->federation().GetCascade("UP2")->Registered);
  // Close joins its sending threads before it returns, so the counts below are final.
  core_->federation().Close();
  EXPECT_EQ(up_.Count(kUnRegister), 1);
  EXPECT_EQ(up_.Requests(kUnRegister).at(0).body,
            R"({"UnRegisterObject":{"DeviceID":"34020000005030000001"}})");
  EXPECT_EQ(other.Count(kUnRegister), 0);
  EXPECT_TRUE(State().Registered);  // the entry is left as it was
}

// A platform that accepts connections and never answers: every request to it gives up after
// the 5-second time-out instead of holding the link loop or the shut-down.
TEST(CascadeClient, APlatformThatNeverAnswersTimesOut) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 16), 0);  // connections complete in the backlog, nobody reads them
  // The bind used port 0, which lets the system pick a free port; this reads back the one chosen.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  device::CascadeLink link;
  link.IP = "127.0.0.1";
  link.Port = ntohs(addr.sin_port);
  link.Username = "up";
  link.Password = "secret";
  const Cascade client{LinkClient()};
  // The three requests wait side by side, so the test takes about 5 seconds instead of 15.
  auto reg = std::async(std::launch::async, [&] { return client.Register(kServerID, link); });
  auto unreg = std::async(std::launch::async, [&] { return client.UnRegister(kServerID, link); });
  auto alive = std::async(std::launch::async, [&] { return client.Heartbeat(kServerID, link); });
  for (auto* f : {&reg, &unreg, &alive}) {
    auto st = f->get();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrorCode::kTimeout)) << st.error().text();
  }
  ::close(fd);
  // A default Cascade has a null `cli`, so the request fails with this text instead of a
  // connection error.
  EXPECT_EQ(Cascade{}.Heartbeat(kServerID, link).error().text(), "Transport is nil");
}

}  // namespace
}  // namespace morvane::gat1400
