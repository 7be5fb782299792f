/*
 * Exercises CurlTransport against a LocalServer whose handler runs in the same process, and
 * RequestTarget on plain strings. The first test records what the server received and compares it
 * with what was sent, the second drives round trips that must fail, and the third needs no server.
 * Each server test checks ready() first, because its URLs come from that server.
 */
#include "pkg/httpclient/client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "pkg/testutil/local_server.h"

namespace morvane::httpclient {
namespace {

using testutil::LocalServer;

TEST(CurlTransport, SendsTheRequestAsGivenAndReturnsTheReply) {
  // Guarded: the handler runs on a server thread, and sockets are no synchronisation that
  // ThreadSanitizer can see.
  std::mutex mu;
  server::Request seen;
  LocalServer srv([&](server::Request& req, server::Responder& out) {
    {
      // The lock ends before Send, so the test thread, which locks the same mutex once the reply
      // is in, never waits on a handler still sending.
      std::lock_guard lock(mu);
      seen = req;
    }
    out.Send({201, {{"X-Reply", "yes"}, {"Location", "/elsewhere"}}, "made"});
  });
  ASSERT_TRUE(srv.ready());
  const std::string body(5000, 'b');  // past the size at which curl would ask to continue
  for (std::string method : {"POST", "PUT", "DELETE", "GET"}) {
    // Dot segments are resolved before sending: "/./" vanishes and "b/.." cancels out, so
    // /a/./b/../c arrives as /a/c with its query intact.
    Request req{method, srv.Url("/a/./b/../c?x=1&y=2"), {{"X-Test", "1"}}, body};
    // DELETE covers the request without a body; GET keeps its 5000 bytes, so a body must be sent
    // whatever the method.
    if (method == "DELETE") req.body.clear();
    auto resp = CurlTransport().RoundTrip(req);
    ASSERT_TRUE(resp) << resp.error().text();
    std::lock_guard lock(mu);
    // A 201 with a Location header is returned as is: no redirect is followed.
    EXPECT_EQ(resp->status, 201);
    EXPECT_EQ(resp->body, "made");
    EXPECT_EQ(resp->Header("x-reply"), "yes");
    EXPECT_EQ(seen.method, method);
    EXPECT_EQ(seen.target, "/a/c?x=1&y=2");
    EXPECT_EQ(seen.body, req.body) << method;
    EXPECT_EQ(seen.Header("X-Test"), "1");
    EXPECT_EQ(seen.Header("Expect"), std::nullopt);
    EXPECT_EQ(seen.Header("Content-Type"), std::nullopt) << "curl's form type leaked";
  }
}

TEST(CurlTransport, FailsOnOversizedRepliesTimeOutsAndBadRequests) {
  LocalServer srv([](server::Request& req, server::Responder& out) {
    if (req.path == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(600));
    out.Send({200, {}, std::string(2000, 'x')});
  });
  ASSERT_TRUE(srv.ready());

  auto big = CurlTransport({.max_reply_bytes = 1000}).RoundTrip({"GET", srv.Url("/"), {}, ""});
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().text().find("reply larger than 1000 bytes"), std::string::npos);
  // The limit is inclusive: a 2000-byte reply passes a limit of 2000.
  EXPECT_TRUE(CurlTransport({.max_reply_bytes = 2000}).RoundTrip({"GET", srv.Url("/"), {}, ""}));

  // The transport's time-out, a deadline of the request that comes first, and one that has
  // already passed.
  const auto now = std::chrono::steady_clock::now();
  // The handler sleeps 600 ms, well past the 200 ms limits. The last case asks for "/", which
  // answers at once, so only its expired deadline can cause the time-out.
  const std::pair<CurlTransport, Request> late[] = {
      {CurlTransport({.timeout = std::chrono::milliseconds(200)}),
       {"GET", srv.Url("/slow"), {}, ""}},
      {CurlTransport(), {"GET", srv.Url("/slow"), {}, "", now + std::chrono::milliseconds(200)}},
      {CurlTransport(), {"GET", srv.Url("/"), {}, "", now - std::chrono::milliseconds(1)}},
  };
  for (const auto& [transport, req] : late) {
    auto slow = transport.RoundTrip(req);
    ASSERT_FALSE(slow) << req.url;
    EXPECT_TRUE(slow.error().Is(ErrorCode::kTimeout)) << slow.error().text();
  }

  const Request bad[] = {
      {"GET", srv.Url("/"), {{"X-Evil", "a\r\nInjected: 1"}}, ""},
      {"GET /x HTTP/1.1\r\n", srv.Url("/"), {}, ""},
      {"GET", "file:///etc/passwd", {}, ""},
      {"GET", "http://127.0.0.1:1/", {}, ""},  // nothing listens there
  };
  for (const auto& req : bad) EXPECT_FALSE(CurlTransport().RoundTrip(req)) << req.url;
}

TEST(RequestTarget, IsPathAndQueryAsSent) {
  const struct {
    std::string url, want;
  } cases[] = {
      {"http://h:1/VIID/System/Register", "/VIID/System/Register"},
      {"http://h:1", "/"},
      {"http://h/a/./b/../c?x=1#frag", "/a/c?x=1"},
      {"https://user:pw@h/p%20q?", "/p%20q"},
  };
  // No case wants "error", so a failed parse shows up as a mismatch.
  for (const auto& c : cases) EXPECT_EQ(RequestTarget(c.url).value_or("error"), c.want) << c.url;
  EXPECT_FALSE(RequestTarget("not a url"));
}

}  // namespace
}  // namespace morvane::httpclient
