// How the replies of lower platforms are judged, what every request carries, and how query
// values are put into a URL.
#include "internal/core/gat1400/platforms/client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/core/gat1400/platforms/testing/fakes.h"
#include "internal/core/gat1400/registry/sub_platform_error.h"

namespace morvane::gat1400 {
namespace {

constexpr char kServerID[] = "34020000005030000001";
constexpr char kURL[] = "http://10.0.0.9:7100/VIID/Subscribes";

// Each row scripts one reply and passes it through Request and Judge. The HTTP status comes first,
// so the 404 row is refused although its body carries StatusCode 0; with 200, the first StatusCode
// found in the body decides.
TEST(PlatformClient, RepliesAreJudgedByHTTPStatusThenFirstStatus) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool accepted;
    std::string detail_has;  // for a refusal
  };
  // S1 accepts and S2 refuses, so this body passes only if the later entries of a list are
  // ignored.
  const std::string list_ok_then_refused =
      R"({"ResponseStatusListObject":{"ResponseStatusObject":[)"
      R"({"Id":"S1","StatusCode":0},{"Id":"S2","StatusCode":1,"StatusString":"later"}]}})";
  // For the HTML page only the err: prefix is expected, which leaves the rest of the wording free.
  // The oversized body is exactly one byte above kMaxPlatformReplyBytes.
  const Case cases[] = {
      {"{} with 200: accepted, peers rely on it", 200, "{}", true, ""},
      {"{} with 204", 204, "{}", true, ""},
      {"{} with 500: refused naming the status", 500, "{}", false, "HTTP status 500"},
      {"a JSON error page with 404", 404, R"({"ResponseStatusObject":{"StatusCode":0}})", false,
       "HTTP status 404"},
      {"a single status with code 1", 200,
       R"({"ResponseStatusObject":{"StatusCode":1,"StatusString":"no room"}})", false,
       "err:no room"},
      {"the first of a list decides", 200, list_ok_then_refused, true, ""},
      {"a list whose first status refuses", 200,
       R"({"ResponseStatusListObject":{"ResponseStatusObject":[{"StatusCode":4,)"
       R"("StatusString":"full"}]}})",
       false, "err:full"},
      {"an HTML page", 200, "<html><body>gateway</body></html>", false, "err:"},
      {"a reply beyond the cap", 200, std::string(kMaxPlatformReplyBytes + 1, ' '), false,
       "reply larger than"},
  };
  for (const auto& tc : cases) {
    auto peer = std::make_shared<testing::ScriptedPlatform>();
    peer->Answer(tc.status, tc.body);
    const PlatformClient client(peer, kServerID);
    auto verdict = Judge(client.Request("POST", kURL, "{}"), "err:{})", "err:{}");
    EXPECT_EQ(verdict.has_value(), tc.accepted) << tc.what;
    if (!verdict) {
      EXPECT_EQ(verdict.error().Reason(), ErrSubPlatform.Reason()) << tc.what;
      // Details()[0] is read below, so a wrong count has to end the test here; the rows after it
      // are then not run.
      ASSERT_EQ(verdict.error().Details().size(), 1u) << tc.what;
      EXPECT_NE(verdict.error().Details()[0].find(tc.detail_has), std::string::npos)
          << tc.what << ": " << verdict.error().Details()[0];
    }
  }
}

TEST(PlatformClient, TransportFailureIsRefusedWithItsText) {
  auto peer = std::make_shared<testing::ScriptedPlatform>();
  peer->Fail("connect: connection refused");
  const PlatformClient client(peer, kServerID);
  // Both formats are the same here, so the expected text holds whichever of them Judge fills in.
  auto verdict = Judge(client.Request("DELETE", kURL), "err[{}]", "err[{}]");
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().Details(),
            std::vector<std::string>{"err[connect: connection refused]"});
}

TEST(PlatformClient, RequestsCarryTheContentTypeAndThisServersID) {
  auto peer = std::make_shared<testing::ScriptedPlatform>();
  const PlatformClient client(peer, kServerID);
  // No answer was scripted, so this relies on the fake's default reply being one that RequestList
  // accepts.
  ASSERT_TRUE(client.RequestList("GET", kURL));
  const auto sent = peer->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(server::FindHeader(sent[0].headers, "Content-Type"), "application/VIID+JSON");
  EXPECT_EQ(server::FindHeader(sent[0].headers, "User-Identify"), kServerID);
}

TEST(PlatformClient, QueryValuesArePercentEncodedAndIPv6IsBracketed) {
  SubPlatform p;
  p.RemoteIP = "10.0.0.9";
  p.RemotePort = 7100;
  // An empty value still yields its key, as IDs=. In the second value the space becomes %20, not a
  // plus sign, and the ampersand %26, since a bare one would start another parameter.
  EXPECT_EQ(PlatformURL(p, "/VIID/APEs", {{"IDs", ""}, {"value", "east gate&1=2?%"}}),
            "http://10.0.0.9:7100/VIID/APEs?IDs=&value=east%20gate%261%3D2%3F%25");
  // Without brackets the address and port would run together as ::1:7100. With no query pairs the
  // URL also ends without a question mark.
  p.RemoteIP = "::1";
  EXPECT_EQ(PlatformURL(p, "/VIID/Subscribes"), "http://[::1]:7100/VIID/Subscribes");
}

}  // namespace
}  // namespace morvane::gat1400
