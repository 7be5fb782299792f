#include "pkg/web/pprof.h"

#include <gtest/gtest.h>
#include <jwt.h>

#include <thread>

#include "pkg/expvar/expvar.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using webtest::Serve;

TEST(PProf, OnlyListedPeerAddressesGetIn) {
  expvar::PublishString("pprof_test_var", "here");
  struct Case {
    std::vector<std::string> list;
    const char* peer;
    server::HeaderList headers;
    int status;
    const char* body;  // nullptr: the variables
  };
  const Case cases[] = {
      {{}, "127.0.0.1", {}, 400, R"({"msg":"127.0.0.1 无权访问"})"},
      {{"10.1.2.3"},
       "127.0.0.1",
       {{"X-Forwarded-For", "10.1.2.3"}, {"X-Real-IP", "10.1.2.3"}},
       400,
       R"({"msg":"127.0.0.1 无权访问"})"},
      {{"127.0.0.1"}, "127.0.0.10", {}, 400, R"({"msg":"127.0.0.10 无权访问"})"},
      {{"::1", "127.0.0.1"}, "127.0.0.1", {}, 200, nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.peer);
    Engine engine;
    SetupPProf(engine, tc.list);
    auto r = Serve(engine, "GET", "/debug/vars", tc.headers, {}, tc.peer);
    EXPECT_EQ(r.response.status, tc.status);
    if (tc.body) {
      EXPECT_EQ(r.response.body, tc.body);
    } else {
      EXPECT_NE(r.response.body.find("\"pprof_test_var\": \"here\""), std::string::npos);
    }
  }
}

TEST(PProf, ProfileAndSymbolRoutes) {
  Engine engine;
  SetupPProf(engine, {"127.0.0.1"});
  auto symbols = Serve(engine, "GET", "/debug/pprof/symbol");
  EXPECT_EQ(symbols.response.body, "num_symbols: 1\n");
  // A function of a shared library: the dynamic linker knows its name.
  const auto address = reinterpret_cast<uintptr_t>(&jwt_alg_str);
  auto looked_up =
      Serve(engine, "POST", "/debug/pprof/symbol", {}, fmt::format("{:#x}+0x1", address));
  EXPECT_NE(looked_up.response.body.find(fmt::format("{:#x} jwt_alg_str\n", address)),
            std::string::npos)
      << looked_up.response.body;

  // Without "seconds" a profile runs the default window, which fits the write time-out; a
  // window that does not is refused.
  EXPECT_EQ(Serve(engine, "GET", "/debug/pprof/profile").response.status, 200);
  EXPECT_EQ(Serve(engine, "GET", "/debug/pprof/profile?seconds=10").response.status, 400);
  // Two profiles at once: one is taken, the other refused, whichever came first.
  webtest::FakeResponder first, second;
  std::thread rival([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    second = Serve(engine, "GET", "/debug/pprof/profile?seconds=1");
  });
  first = Serve(engine, "GET", "/debug/pprof/profile?seconds=1");
  rival.join();
  const bool first_won = first.response.status == 200;
  const auto& taken = first_won ? first : second;
  const auto& refused = first_won ? second : first;
  EXPECT_EQ(taken.response.status, 200);
  EXPECT_EQ(taken.Header("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(taken.response.body.empty());
  EXPECT_EQ(refused.response.status, 500);

  // The unit tests allocate with glibc: no heap profiler to start.
  auto heap = Serve(engine, "GET", "/debug/pprof/heap?seconds=1");
  EXPECT_EQ(heap.response.status, 501);
  EXPECT_NE(heap.response.body.find("tcmalloc"), std::string::npos);
}

// A profile whose window shut-down cuts short is an error, never an empty 200; so is one asked
// for afterwards, until profiles are allowed again.
TEST(PProf, AProfileCutShortByShutDownAnswers503) {
  Engine engine;
  SetupPProf(engine, {"127.0.0.1"});
  webtest::FakeResponder cut;
  std::thread profile([&] { cut = Serve(engine, "GET", "/debug/pprof/profile?seconds=9"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StopProfiles();
  profile.join();
  // Not the profile of a window that ran out (200): the window was cut when it was stopped.
  EXPECT_EQ(cut.response.status, 503);
  EXPECT_NE(cut.response.body.find("stopping"), std::string::npos) << cut.response.body;
  EXPECT_EQ(Serve(engine, "GET", "/debug/pprof/profile?seconds=1").response.status, 503);
  AllowProfiles();
  EXPECT_EQ(Serve(engine, "GET", "/debug/pprof/profile?seconds=1").response.status, 200);
}

}  // namespace
}  // namespace morvane::web
