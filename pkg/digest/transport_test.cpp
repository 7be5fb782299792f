/*
 * Exercises the digest transport without a network. ScriptedPeer stands below the transport, hands
 * out prepared replies in order and keeps each request it was given, so a test can check both the
 * result and the number and content of the sends. Params and Get take the Authorization header
 * apart again, and ExpectedResponse recomputes the hash from those parts as a server would. The
 * last test calls the credentials directly with a published example.
 */
#include "pkg/digest/transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <regex>

#include "pkg/cryptoutil/encoding.h"
#include "pkg/digest/challenge.h"
#include "pkg/digest/credentials.h"

namespace morvane::digest {
namespace {

using cryptoutil::Md5Hex;
using httpclient::Request;
using httpclient::Response;

// Replies from a script and records what was sent.
class ScriptedPeer final : public httpclient::RoundTripper {
 public:
  explicit ScriptedPeer(std::deque<Result<Response>> replies) : replies_(std::move(replies)) {}

  Result<Response> RoundTrip(const Request& request) const override {
    // RoundTrip is const in the interface, so the script and the record are mutable, and the lock
    // covers both.
    std::lock_guard lock(mu_);
    sent_.push_back(request);
    // A send beyond the script gets a 200 instead of failing here; the tests notice it through the
    // size of sent().
    if (replies_.empty()) return Response{200, {}, "unscripted"};
    auto r = replies_.front();
    replies_.pop_front();
    return r;
  }

  // Returns a copy made under the lock, so the caller can read it without holding anything.
  std::vector<Request> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::deque<Result<Response>> replies_;
  mutable std::vector<Request> sent_;
};

Response Challenge401(std::string challenge) {
  return {401, {{"WWW-Authenticate", std::move(challenge)}}, "401 Unauthorized\n"};
}

// The parameters of an "Authorization: Digest ..." value, in order, quotes removed.
std::vector<std::pair<std::string, std::string>> Params(const std::string& header) {
  std::vector<std::pair<std::string, std::string>> out;
  // Group 2 is a quoted value with its escapes, group 3 a bare token. A quoted value is matched
  // whole, so the comma inside realm="a, \"b\"" does not split it.
  static const std::regex param(R"re((\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*)))re");
  for (std::sregex_iterator it(header.begin(), header.end(), param), end; it != end; ++it) {
    std::string value = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
    // Drops the backslash of each escaped pair: a, \"b\" becomes a, "b", which is the realm the
    // challenge meant.
    value = std::regex_replace(value, std::regex(R"(\\(.))"), "$1");
    out.emplace_back((*it)[1], value);
  }
  return out;
}

std::string Get(const std::vector<std::pair<std::string, std::string>>& params,
                std::string_view name) {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  // A marker rather than empty text, so that a missing parameter differs from one sent empty.
  return "<absent>";
}

// The response hash a server expects for these parameters.
std::string ExpectedResponse(const std::vector<std::pair<std::string, std::string>>& p,
                             std::string_view method, std::string_view password) {
  // Uses the values found in the header, not those of the challenge, so the hash must agree with
  // what was really sent. Only the password and the method come from outside.
  const std::string ha1 =
      Md5Hex(Get(p, "username") + ":" + Get(p, "realm") + ":" + std::string(password));
  const std::string ha2 = Md5Hex(std::string(method) + ":" + Get(p, "uri"));
  // Without a qop the hash leaves out the count and client nonce, matching the short form in
  // Credentials::Resp.
  if (Get(p, "qop") == "<absent>") return Md5Hex(ha1 + ":" + Get(p, "nonce") + ":" + ha2);
  return Md5Hex(ha1 + ":" + Get(p, "nonce") + ":" + Get(p, "nc") + ":" + Get(p, "cnonce") + ":" +
                Get(p, "qop") + ":" + ha2);
}

// The query string matters: the digest uri must include it, while scheme, host and port are left
// out.
const Request kRegister{"POST",
                        "http://10.0.0.1:8080/VIID/System/Register?a=1",
                        {{"Content-Type", "application/VIID+JSON"}, {"User-Identify", "dev"}},
                        R"({"RegisterObject":{"DeviceID":"dev"}})"};

TEST(DigestTransport, AnswersAChallengeWithFieldsInOrderAndTheSameBody) {
  auto peer = std::make_shared<ScriptedPeer>(std::deque<Result<Response>>{
      Challenge401(R"(Digest realm="r1", nonce="n1", opaque="o1", algorithm=MD5, qop="auth")"),
      Response{200, {}, "ok"}});
  auto resp = Transport("dev", "pw", peer).RoundTrip(kRegister);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->body, "ok");

  const auto sent = peer->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(server::FindHeader(sent[0].headers, "Authorization"));
  // One deadline, about five seconds away, covers both sends.
  ASSERT_TRUE(sent[0].deadline && sent[1].deadline);
  // Equal time points show that the second send did not start a new timeout.
  EXPECT_EQ(sent[0].deadline, sent[1].deadline);
  // The default timeout is five seconds; asking for more than four leaves the test one second to
  // get here.
  EXPECT_GT(*sent[0].deadline, std::chrono::steady_clock::now() + std::chrono::seconds(4));
  for (const auto& r : sent) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, kRegister.url);
    EXPECT_EQ(r.body, kRegister.body);
    EXPECT_EQ(server::FindHeader(r.headers, "User-Identify"), "dev");
  }
  const std::string header(*server::FindHeader(sent[1].headers, "Authorization"));
  // Pins the order and the quoting: qop and nc are bare, the others quoted. The count is 1 because
  // the credentials are new for this request, and the 16 hex digits of cnonce are the 8 random
  // bytes.
  EXPECT_TRUE(std::regex_match(
      header, std::regex(R"re(Digest username="dev", realm="r1", nonce="n1", )re"
                         R"re(uri="/VIID/System/Register\?a=1", response="[0-9a-f]{32}", )re"
                         R"re(algorithm="MD5", opaque="o1", qop=auth, nc=00000001, )re"
                         R"re(cnonce="[0-9a-f]{16}")re")))
      << header;
  const auto p = Params(header);
  // The pattern checks only the shape of the response; this checks its value.
  EXPECT_EQ(Get(p, "response"), ExpectedResponse(p, "POST", "pw"));
}

// Challenge forms that RFC 7616 and RFC 2617 allow, each answered with a valid header.
TEST(DigestTransport, AcceptsEveryStandardChallengeForm) {
  const struct {
    std::string name;
    server::HeaderList headers;
    std::string realm, qop;  // what the answer must carry ("<absent>": no qop)
  } cases[] = {
      {"no qop: the older form",
       {{"WWW-Authenticate", R"(Digest realm="r", nonce="n")"}},
       "r",
       "<absent>"},
      {"lower-case scheme, no blanks, tokens",
       {{"WWW-Authenticate", "digest realm=r,nonce=n,qop=auth"}},
       "r",
       "auth"},
      {"upper-case scheme, odd white space, qop list",
       {{"WWW-Authenticate", "DIGEST  realm = \"r\" ,\tnonce=\"n\",qop=\"auth-int, auth\""}},
       "r",
       "auth"},
      {"unknown parameters and names in any case",
       {{"WWW-Authenticate",
         R"(Digest Realm="r", charset=UTF-8, userhash=false, NONCE="n", Qop="auth")"}},
       "r",
       "auth"},
      {"quoted comma and escaped quote in the realm",
       {{"WWW-Authenticate", R"(Digest realm="a, \"b\"", nonce="n", qop="auth")"}},
       "a, \"b\"",
       "auth"},
      {"another challenge before it in the same value",
       {{"WWW-Authenticate", R"(Basic realm="x", Digest realm="r", nonce="n", qop="auth")"}},
       "r",
       "auth"},
      {"another challenge after it",
       {{"WWW-Authenticate", R"(Digest realm="r", nonce="n", Basic realm="x")"}},
       "r",
       "<absent>"},
      {"a separate Basic header first",
       {{"WWW-Authenticate", R"(Basic realm="x")"},
        {"www-authenticate", R"(Digest realm="r", nonce="n", algorithm=md5, qop=auth)"}},
       "r",
       "auth"},
  };
  for (const auto& c : cases) {
    // The first reply carries the challenge form under test, the second accepts whatever comes
    // back.
    auto peer = std::make_shared<ScriptedPeer>(
        std::deque<Result<Response>>{Response{401, c.headers, ""}, Response{200, {}, ""}});
    auto resp = Transport("dev", "pw", peer).RoundTrip(kRegister);
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().text();
    const auto sent = peer->sent();
    ASSERT_EQ(sent.size(), 2u) << c.name;
    // With no such header the text is empty, Params finds nothing, and the realm check below
    // reports the case by name.
    const std::string header(server::FindHeader(sent[1].headers, "Authorization").value_or(""));
    const auto p = Params(header);
    EXPECT_EQ(Get(p, "realm"), c.realm) << c.name;
    EXPECT_EQ(Get(p, "nonce"), "n") << c.name;
    EXPECT_EQ(Get(p, "qop"), c.qop) << c.name;
    if (c.qop == "<absent>") {
      // The search cannot hit nonce= by accident, since that text ends in "nce=", not "nc=".
      EXPECT_EQ(header.find("nc="), std::string::npos) << c.name;
      EXPECT_EQ(header.find("cnonce="), std::string::npos) << c.name;
    }
    // The escaped realm is hashed in its plain form, a, "b", although the header carries it with
    // backslashes.
    EXPECT_EQ(Get(p, "response"), ExpectedResponse(p, "POST", "pw")) << c.name;
  }
}

TEST(DigestTransport, RefusesChallengesItCannotAnswerWithoutASecondSend) {
  const struct {
    std::string challenge, error;
  } cases[] = {
      {R"(Digest realm="r", nonce="n", algorithm=MD5-sess, qop="auth")", "Alg not implemented"},
      {R"(Digest realm="r", nonce="n", algorithm=SHA-256, qop="auth")", "Alg not implemented"},
      {R"(Digest realm="r", nonce="n", qop="auth-int")", "Alg not implemented"},
      {R"(Basic realm="r")", "Challenge is bad"},
      {"", "Challenge is bad"},
      {"Digest", "Challenge is bad"},
      {R"(Digest realm="r")", "Challenge is bad"},            // no nonce
      {R"(Digest realm="r, nonce="n")", "Challenge is bad"},  // unterminated quote
      {R"(Digest realm="r" x, nonce="n")", "Challenge is bad"},
  };
  // In the case marked as an unterminated quote, the realm reads as "r, nonce=" and the n after it
  // stands where a comma or the end must be, so parsing fails. The bare x in the last case fails
  // the same check.
  for (const auto& c : cases) {
    auto peer =
        std::make_shared<ScriptedPeer>(std::deque<Result<Response>>{Challenge401(c.challenge)});
    auto resp = Transport("dev", "pw", peer).RoundTrip(kRegister);
    ASSERT_FALSE(resp) << c.challenge;
    EXPECT_EQ(resp.error().text(), c.error) << c.challenge;
    // One send means the refusal came from this side, before a retry was made.
    EXPECT_EQ(peer->sent().size(), 1u) << c.challenge;
  }
}

TEST(DigestTransport, SendsOnceUnlessChallengedAndNeverAThirdTime) {
  // The peer's status does not turn into an error: a 404 or 500 comes back as a normal reply.
  for (int status : {200, 404, 500}) {
    auto peer =
        std::make_shared<ScriptedPeer>(std::deque<Result<Response>>{Response{status, {}, "first"}});
    auto resp = Transport("dev", "pw", peer).RoundTrip(kRegister);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, status);
    EXPECT_EQ(resp->body, "first");
    EXPECT_EQ(peer->sent().size(), 1u) << status;
  }

  auto failing = std::make_shared<ScriptedPeer>(
      std::deque<Result<Response>>{Unexpected("connection refused")});
  auto failed = Transport("dev", "pw", failing).RoundTrip(kRegister);
  ASSERT_FALSE(failed);
  // An error from the underlying transport is passed on with its text unchanged.
  EXPECT_EQ(failed.error().text(), "connection refused");

  const std::string challenge = R"(Digest realm="r", nonce="n", qop="auth")";
  auto refusing = std::make_shared<ScriptedPeer>(std::deque<Result<Response>>{
      Challenge401(challenge), Challenge401(challenge), Challenge401(challenge)});
  // Three challenges are scripted, so even a third send would meet a 401; the count of 2 shows
  // that the transport stops by itself. The second 401 is a result, not an error.
  auto second = Transport("dev", "wrong", refusing).RoundTrip(kRegister);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 401);
  EXPECT_EQ(refusing->sent().size(), 2u);

  // The missing transport is reported by RoundTrip; constructing with a null pointer is allowed.
  auto none = Transport("dev", "pw", nullptr).RoundTrip(kRegister);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Transport is nil");
}

TEST(DigestCredentials, ResponseMatchesTheRfc2617Example) {
  // The worked example of RFC 2617, section 3.5.
  Challenge c;
  c.realm = "testrealm@host.com";
  c.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  c.opaque = "5ccc069c403ebaf9f0171e9517f40e41";
  c.qop = "auth,auth-int";
  // The algorithm is left at its default, MD5, and the offer "auth,auth-int" is narrowed to
  // "auth".
  Credentials cred = NewCredentials("Mufasa", "Circle Of Life", "GET", "/dir/index.html", c);
  EXPECT_EQ(cred.message_qop, "auth");
  // Passing the client nonce replaces the random one and makes the hash repeatable. The count goes
  // from 0 to 1, so 00000001 is hashed, as the example requires.
  EXPECT_EQ(cred.Resp("0a4f113b").value_or(""), "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(cred.nonce_count, 1u);
}

}  // namespace
}  // namespace morvane::digest
