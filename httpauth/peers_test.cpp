// The digest server against digest clients written elsewhere (curl, Python requests) and
// against our own client, over real HTTP on a loopback port.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

#include "httpauth/digest_auth.h"
#include "httpauth/keys.h"
#include "pkg/digest/transport.h"
#include "pkg/testutil/local_server.h"
#include "pkg/testutil/process.h"

namespace morvane::httpauth {
namespace {

constexpr char kRealm[] = "34020000002000000001";
constexpr char kUser[] = "34020000001190000001";
// The colon and the blank are deliberate test data: the colon is also the separator in the hashed
// text and in curl's -u argument, which curl splits at the first colon.
constexpr char kPassword[] = "pa:ss word";

// All three posts share one auth object and one session, so the client can keep the nonce of the
// first challenge and raise its count. The numbered bodies show in the output which reply belongs
// to which request.
constexpr char kPythonClient[] = R"(
import sys, requests
from requests.auth import HTTPDigestAuth
url, user, password = sys.argv[1:4]
auth = HTTPDigestAuth(user, password)
with requests.Session() as s:
    replies = [s.post(url, data='{"n":%d}' % i, auth=auth, timeout=5) for i in range(3)]
print("|".join("%d %s" % (r.status_code, r.text) for r in replies))
)";

// A server whose one route answers "hello <user> <body>" to authenticated requests and a
// challenge to everything else.
class DigestPeers : public ::testing::Test {
 protected:
  DigestPeers()
      : auth_(NewDigestAuthenticator(
            kRealm,
            [](std::string_view user, std::string_view realm) {
              // The authenticator receives the MD5 of user:realm:password, not the password
              // itself; any other user gets an empty string.
              return user == kUser ? H(fmt::format("{}:{}:{}", user, realm, kPassword)) : "";
            })),
        server_([this](server::Request& req, server::Responder& out) {
          if (auto who = auth_->CheckAuth(req)) {
            out.Send({200,
                      {{"Authentication-Info", who->info}},
                      "hello " + who->username + " " + req.body});
            return;
          }
          // Counts each request that was not admitted, including the first one of a client that
          // has no nonce yet.
          challenges_++;
          out.Send(auth_->RequireAuth());
        }) {}

  // The handler uses auth_ and challenges_, so both are declared before server_: they are built
  // before it and destroyed after it.
  std::unique_ptr<DigestAuth> auth_;
  std::atomic<int> challenges_{0};
  testutil::LocalServer server_;
};

TEST_F(DigestPeers, CurlIsAdmittedWithTheRightPasswordOnly) {
  ASSERT_TRUE(server_.ready());
  const std::string url = server_.Url("/VIID/System/Register?a=1");
  auto curl = [&](const std::string& password) {
    // The -w format appends the status of the final reply on its own line. Without a fail option
    // curl exits with 0 even after a 401, so the tests can expect exit code 0 for the wrong
    // password as well.
    return testutil::Run({"curl", "-s", "--digest", "-u", fmt::format("{}:{}", kUser, password),
                          "-H", "Content-Type: application/json", "-d", "{}", "-w",
                          "\n%{http_code}", url});
  };
  const auto ok = curl(kPassword);
  ASSERT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, fmt::format("hello {} {{}}\n200", kUser));
  const auto refused = curl("wrong");
  ASSERT_EQ(refused.exit_code, 0);
  EXPECT_TRUE(refused.out.ends_with("\n401")) << refused.out;
}

TEST_F(DigestPeers, PythonRequestsIsAdmittedAndReusesTheNonceWithGrowingCounts) {
  ASSERT_TRUE(server_.ready());
  const auto run = testutil::Run({"/usr/bin/python3", "-c", kPythonClient,
                                  server_.Url("/VIID/System/Register"), kUser, kPassword});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // Doubled braces are literal braces to fmt, and {0} reuses the one argument three times.
  EXPECT_EQ(run.out, fmt::format("200 hello {0} {{\"n\":0}}|200 hello {0} {{\"n\":1}}|"
                                 "200 hello {0} {{\"n\":2}}\n",
                                 kUser));
  // Only the first request was challenged; the next two carried nc=2 and nc=3.
  EXPECT_EQ(challenges_.load(), 1);
}

// The handler sends 200 only after CheckAuth succeeds, so this status proves that the client
// answered the challenge. The echoed body shows that the authenticated request still carried its
// data.
TEST_F(DigestPeers, OurClientIsAdmitted) {
  ASSERT_TRUE(server_.ready());
  digest::Transport client(kUser, kPassword, std::make_shared<httpclient::CurlTransport>());
  auto resp = client.RoundTrip({"POST", server_.Url("/VIID/System/Register"), {}, "body"});
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, fmt::format("hello {} body", kUser));
}

}  // namespace
}  // namespace morvane::httpauth
