/*
 * Plays both sides of a digest login: a challenge is taken from RequireAuth, a client's header is
 * hashed from it, and CheckAuth judges that header inside a hand-built request. The fixture owns
 * one server at a time; an answer is tied to the server that challenged it, because the opaque
 * value and the nonce key are random per DigestAuth. A passed check leaves its count in the
 * server, so the order of checks within a test matters. Tests about age replace the server with
 * one on a clock they move themselves.
 */
#include "httpauth/digest_auth.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <regex>
#include <thread>

#include "httpauth/keys.h"

namespace morvane::httpauth {
namespace {

constexpr char kRealm[] = "34020000002000000001";
constexpr char kUser[] = "34020000001190000001";
constexpr char kPassword[] = "pw";

// Hashes the same "user:realm:password" text that CheckAuth builds itself for plain-text secrets,
// so one helper serves as both the server's stored secret and the client's half of the response.
std::string Ha1(std::string_view user, std::string_view password) {
  return H(fmt::format("{}:{}:{}", user, kRealm, password));
}

// The secret lookup of the tests: one known device.
std::string Secrets(std::string_view user, std::string_view realm) {
  // Empty text is the lookup's way of saying there is no such user; CheckAuth then refuses before
  // it hashes anything.
  return user == kUser && realm == kRealm ? Ha1(kUser, kPassword) : "";
}

// The nonce and opaque of a challenge reply.
struct Issued {
  std::string nonce, opaque;
};

// A mismatch is recorded as a failure without ending the test, since a helper that returns a value
// cannot use ASSERT; the caller goes on with an empty nonce and opaque.
Issued Challenge(DigestAuth& auth) {
  const server::Response r = auth.RequireAuth();
  // The whole header has to match, so a reordered or added field fails here. The raw strings need
  // the "re" delimiter because the pattern itself contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  static const std::regex form(R"re(Digest realm="[^"]*", nonce="([^"]+)", opaque="([^"]+)", )re"
                               R"re(algorithm=MD5, qop="auth"(, stale=true)?)re");
  std::smatch m;
  // Kept as a named string because the match results hold iterators into it until the groups are
  // copied out at the return.
  const std::string header(server::FindHeader(r.headers, "WWW-Authenticate").value_or(""));
  if (!std::regex_match(header, m, form)) {
    ADD_FAILURE() << header;
    return {};
  }
  return {m[1], m[2]};
}

// One "Authorization" header as a client would build it; fields can be spoiled one by one.
struct Answer {
  std::string username = kUser;
  std::string password = kPassword;
  std::string method = "POST";
  std::string nonce, opaque;
  std::string uri = "/VIID/System/Register";
  // Kept as text because the digits enter the hash exactly as sent: "1" and "00000001" are the
  // same count but give different responses.
  std::string nc = "00000001";
  std::string cnonce = "0a4f113b";
  std::optional<std::string> qop = "auth";
  std::optional<std::string> algorithm = "MD5";
  std::string scheme = "Digest";
  // A set value replaces the hash even when it is empty, which is how the empty response case is
  // made.
  std::optional<std::string> response;  // none: computed

  // Hashes the fields as they stand after a test has changed them. A spoiled nc or uri therefore
  // still carries a matching response, and the refusal comes from the check of that field:
  // "0000000g" passes the hash comparison and fails as a hexadecimal number. A changed password or
  // method does break the hash, because the server uses its own secret and the request's real
  // method.
  std::string Header() const {
    const std::string ha2 = H(method + ":" + uri);
    const std::string resp = response.value_or(H(fmt::format(
        "{}:{}:{}:{}:{}:{}", Ha1(username, password), nonce, nc, cnonce, qop.value_or(""), ha2)));
    std::string h = fmt::format(
        R"({} username="{}", realm="{}", nonce="{}", uri="{}", response="{}", opaque="{}", )"
        R"(nc={}, cnonce="{}")",
        scheme, username, kRealm, nonce, uri, resp, opaque, nc, cnonce);
    // Written without quotes, so a test can put quotes into the value itself; an unset field is
    // left out of the header altogether.
    if (qop) h += ", qop=" + *qop;
    if (algorithm) h += ", algorithm=" + *algorithm;
    return h;
  }
};

// Splits the target at the first question mark: "/VIID/System/Register?a=1" gives the path
// "/VIID/System/Register" and the query "a=1". Without one, the path is the whole target and the
// query is empty. Empty authorization text means no header at all, not an empty one.
server::Request Post(std::string target, std::string authorization) {
  server::Request r;
  r.method = "POST";
  r.target = target;
  r.path = target.substr(0, target.find('?'));
  r.query = r.path.size() < target.size() ? target.substr(r.path.size() + 1) : "";
  if (!authorization.empty()) r.headers.push_back({"Authorization", std::move(authorization)});
  return r;
}

class DigestAuthTest : public ::testing::Test {
 protected:
  // Asks the current server, so call it again after auth_ is replaced; an answer made earlier has
  // the wrong opaque value.
  Answer Fresh() {
    const Issued issued = Challenge(*auth_);
    Answer a;
    a.nonce = issued.nonce;
    a.opaque = issued.opaque;
    return a;
  }
  // Not a pure question: a pass stores the nonce count, so asking twice with the same answer is a
  // replay and the second call returns false.
  bool Passes(const Answer& a, std::string target = "/VIID/System/Register") {
    return auth_->CheckAuth(Post(std::move(target), a.Header())).has_value();
  }
  // "ok", "invalid" or "stale".
  std::string Outcome(const Answer& a, std::string target = "/VIID/System/Register") {
    auto got = auth_->CheckAuth(Post(std::move(target), a.Header()));
    if (got) return "ok";
    return got.error() == Refusal::kStale ? "stale" : "invalid";
  }
  // A server on a clock that moves only when the test moves it.
  void UseTestClock(DigestAuthSettings settings = {}) {
    // The lambda holds its own reference to the shared clock instead of the fixture, so the
    // server's time source lives as long as the server does.
    settings.now = [clock = clock_] {
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock->load()));
    };
    auth_ = std::make_unique<DigestAuth>(kRealm, Secrets, settings);
  }
  void Advance(std::chrono::nanoseconds d) { *clock_ += d.count(); }

  // Moves only servers made by UseTestClock; the default server below runs on the real steady
  // clock.
  std::shared_ptr<std::atomic<int64_t>> clock_ = std::make_shared<std::atomic<int64_t>>(1);
  std::unique_ptr<DigestAuth> auth_ = NewDigestAuthenticator(kRealm, Secrets);
};

TEST_F(DigestAuthTest, ChallengeReply) {
  const server::Response r = auth_->RequireAuth();
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "401 Unauthorized\n");
  EXPECT_EQ(server::FindHeader(r.headers, "Content-Type"), "text/plain");
  const Issued a = Challenge(*auth_), b = Challenge(*auth_);
  EXPECT_EQ(a.opaque, auth_->opaque());
  EXPECT_EQ(a.opaque, b.opaque);
  EXPECT_NE(a.nonce, b.nonce);
  EXPECT_EQ(a.nonce.size(), 40u);
  // Copied into a string because the response is a temporary that is gone after this statement.
  const std::string stale(
      server::FindHeader(auth_->RequireAuth(true).headers, "WWW-Authenticate").value_or(""));
  EXPECT_TRUE(stale.ends_with(R"(algorithm=MD5, qop="auth", stale=true)")) << stale;
  EXPECT_EQ(auth_->CountedNonces(), 0u) << "a challenge stores nothing";
}

TEST_F(DigestAuthTest, AcceptsValidAnswersAndReturnsTheInfoText) {
  Answer a = Fresh();
  auto ok = auth_->CheckAuth(Post("/VIID/System/Register", a.Header()));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->username, kUser);
  // The server's proof is built like the client's response, but its last hash covers the uri with
  // an empty method, hence the leading colon.
  const std::string rspauth =
      H(fmt::format("{}:{}:00000001:0a4f113b:auth:{}", Ha1(kUser, kPassword), a.nonce,
                    H(":/VIID/System/Register")));
  EXPECT_EQ(ok->info,
            fmt::format(R"(qop="auth", rspauth="{}", cnonce="0a4f113b", nc="00000001")", rspauth));

  // Where uri and target differ as text, the decoded paths and the queries must agree:
  // "%52egister" decodes to "Register". The response is still hashed over the uri as the client
  // wrote it.
  const struct {
    std::string name, target;
    void (*change)(Answer&);
  } cases[] = {
      {"uri equal to a target with query", "/VIID/System/Register?a=1",
       [](Answer& x) { x.uri = "/VIID/System/Register?a=1"; }},
      {"absolute uri", "/VIID/System/Register",
       [](Answer& x) { x.uri = "http://10.0.0.1:80/VIID/System/Register"; }},
      {"absolute uri with the query", "/VIID/System/Register?a=1",
       [](Answer& x) { x.uri = "http://10.0.0.1/VIID/System/Register?a=1"; }},
      {"an escaped letter of the same path", "/VIID/System/Register",
       [](Answer& x) { x.uri = "/VIID/System/%52egister"; }},
      {"no algorithm", "/VIID/System/Register", [](Answer& x) { x.algorithm.reset(); }},
      {"quoted qop and algorithm", "/VIID/System/Register",
       [](Answer& x) {
         x.qop = "\"auth\"";
         x.algorithm = "\"MD5\"";
       }},
  };
  for (const auto& c : cases) {
    // A new nonce for each row, since all rows send count 1 and a shared nonce would make the
    // second row a replay.
    Answer x = Fresh();
    c.change(x);
    // Left to itself, Header() would hash the qop with its quotes, while the server hashes the
    // value it parsed out of them.
    if (x.qop == "\"auth\"") {
      // The hash is made with the unquoted value, as every client does.
      x.response = H(fmt::format("{}:{}:{}:{}:auth:{}", Ha1(kUser, kPassword), x.nonce, x.nc,
                                 x.cnonce, H("POST:" + x.uri)));
    }
    EXPECT_TRUE(Passes(x, c.target)) << c.name;
  }
}

TEST_F(DigestAuthTest, RefusesBadAnswers) {
  // A second instance has its own random opaque value and nonce key, which is all that a restart
  // changes for a client.
  auto other = NewDigestAuthenticator(kRealm, Secrets);  // the same server before a restart
  const Issued old = Challenge(*other);
  // The wanted outcome follows the order of checks in CheckAuth: header fields, uri, user,
  // response and count format come before the nonce is opened, so a fault in any of those is
  // "invalid" and only a bad nonce under right credentials is "stale". The count
  // "10000000000000000" is 2 to the 64th, one more than the parser can hold.
  const struct {
    std::string name;
    std::string target;
    void (*change)(Answer&);
    std::string want;
  } cases[] = {
      {"wrong opaque", "/VIID/System/Register", [](Answer& x) { x.opaque = "AAAAAAAAAAAAAAAA"; },
       "invalid"},
      {"wrong uri", "/VIID/System/Register", [](Answer& x) { x.uri = "/VIID/Faces"; }, "invalid"},
      {"uri longer than the path", "/VIID/System",
       [](Answer& x) { x.uri = "/VIID/System/Register"; }, "invalid"},
      // Credentials made for another resource than the target, however close.
      {"uri of the root", "/VIID/System/Register", [](Answer& x) { x.uri = "/"; }, "invalid"},
      {"uri a prefix of the path", "/VIID/System/Register", [](Answer& x) { x.uri = "/VIID"; },
       "invalid"},
      {"uri without the target's query", "/VIID/System/Register?a=1", [](Answer&) {}, "invalid"},
      {"uri with another query", "/VIID/System/Register?a=1",
       [](Answer& x) { x.uri = "/VIID/System/Register?a=2"; }, "invalid"},
      {"uri with a query the target lacks", "/VIID/System/Register",
       [](Answer& x) { x.uri = "/VIID/System/Register?a=1"; }, "invalid"},
      {"uri for a path below", "/VIID/System/Register/more", [](Answer&) {}, "invalid"},
      {"unparsable uri", "/VIID/System/Register", [](Answer& x) { x.uri = "/VIID/%zz"; },
       "invalid"},
      {"MD5-sess", "/VIID/System/Register", [](Answer& x) { x.algorithm = "MD5-sess"; }, "invalid"},
      {"md5 in lower case", "/VIID/System/Register", [](Answer& x) { x.algorithm = "md5"; },
       "invalid"},
      {"auth-int", "/VIID/System/Register", [](Answer& x) { x.qop = "auth-int"; }, "invalid"},
      {"no qop", "/VIID/System/Register", [](Answer& x) { x.qop.reset(); }, "invalid"},
      {"wrong password", "/VIID/System/Register", [](Answer& x) { x.password = "guess"; },
       "invalid"},
      {"unknown user with an empty HA1", "/VIID/System/Register",
       [](Answer& x) {
         // The response is what anyone could compute with an empty HA1. It would match if the
         // server hashed the empty secret of an unknown user instead of refusing it first.
         x.username = "nobody";
         x.response =
             H(fmt::format(":{}:{}:{}:auth:{}", x.nonce, x.nc, x.cnonce, H("POST:" + x.uri)));
       },
       "invalid"},
      {"hash for another method", "/VIID/System/Register", [](Answer& x) { x.method = "GET"; },
       "invalid"},
      {"nc not hexadecimal", "/VIID/System/Register", [](Answer& x) { x.nc = "0000000g"; },
       "invalid"},
      {"nc with a prefix", "/VIID/System/Register", [](Answer& x) { x.nc = "0x1"; }, "invalid"},
      {"nc past 64 bits", "/VIID/System/Register", [](Answer& x) { x.nc = "10000000000000000"; },
       "invalid"},
      {"nc zero", "/VIID/System/Register", [](Answer& x) { x.nc = "00000000"; }, "invalid"},
      {"scheme in lower case", "/VIID/System/Register", [](Answer& x) { x.scheme = "digest"; },
       "invalid"},
      {"empty response", "/VIID/System/Register", [](Answer& x) { x.response = ""; }, "invalid"},
      // The right credentials for a nonce that is not ours: a fresh challenge will do.
      {"nonce never issued", "/VIID/System/Register",
       [](Answer& x) { x.nonce = "bm90IGlzc3VlZA=="; }, "stale"},
      {"nonce with a changed byte", "/VIID/System/Register",
       [](Answer& x) { x.nonce[5] = x.nonce[5] == 'A' ? 'B' : 'A'; }, "stale"},
  };
  for (const auto& c : cases) {
    Answer x = Fresh();
    c.change(x);
    EXPECT_EQ(Outcome(x, c.target), c.want) << c.name;
  }

  Answer restarted = Fresh();
  restarted.nonce = old.nonce;  // with our opaque
  EXPECT_EQ(Outcome(restarted), "stale") << "nonce from before a restart";
  // The opaque value is compared before the credentials, so this answer never gets as far as the
  // nonce check that would call it stale.
  restarted.opaque = old.opaque;  // and with the old opaque too
  EXPECT_EQ(Outcome(restarted), "invalid") << "nonce and opaque from before a restart";

  for (const auto& header : {std::string(), std::string("Digest"), std::string("Digest x"),
                             std::string(R"(Digest username=", nonce=", nc=")")}) {
    EXPECT_FALSE(auth_->CheckAuth(Post("/VIID/System/Register", header))) << header;
  }
  // Each refusal above happens before CheckAuth reaches the count table.
  EXPECT_EQ(auth_->CountedNonces(), 0u) << "refused answers store nothing";
}

TEST_F(DigestAuthTest, NonceCountMustGrow) {
  Answer a = Fresh();
  // All steps use one nonce. Counts are hexadecimal and may skip: after 3, "0000000a" is 10 and
  // passes, while 2 and 3 are no longer above the last accepted count.
  const struct {
    std::string nc;
    bool passes;
  } steps[] = {{"00000001", true},  {"00000002", true},  {"00000003", true},
               {"00000002", false}, {"00000003", false}, {"0000000a", true}};
  for (const auto& s : steps) {
    a.nc = s.nc;
    EXPECT_EQ(Passes(a), s.passes) << s.nc;
  }

  DigestAuthSettings lax;
  lax.ignore_nonce_count = true;
  auth_ = std::make_unique<DigestAuth>(kRealm, Secrets, lax);
  Answer b = Fresh();
  EXPECT_TRUE(Passes(b));
  EXPECT_TRUE(Passes(b)) << "the count is not checked when told to ignore it";
}

TEST_F(DigestAuthTest, PlainTextSecrets) {
  DigestAuthSettings plain;
  plain.plain_text_secrets = true;
  // This lookup returns the password itself and ignores the realm, because in this mode the server
  // adds the realm when it makes HA1.
  auth_ = std::make_unique<DigestAuth>(
      kRealm, [](std::string_view user, std::string_view) { return user == kUser ? "pw" : ""; },
      plain);
  Answer a = Fresh();
  EXPECT_TRUE(Passes(a));
  // A new nonce leaves the password as the only reason for the refusal.
  a = Fresh();
  a.password = "other";
  EXPECT_FALSE(Passes(a));
}

// A nonce is good for its lifetime, its end included. Past it the right credentials get a
// stale refusal, wrong ones a plain one.
TEST_F(DigestAuthTest, NoncesExpireIntoStaleRefusals) {
  using std::chrono::minutes;
  using std::chrono::nanoseconds;
  UseTestClock();
  Answer a = Fresh();
  // The age is now exactly the lifetime, which still passes because only a greater age is refused.
  // The test clock stands still between calls, so the boundary can be hit to the nanosecond.
  Advance(kNonceLifetime);
  EXPECT_EQ(Outcome(a), "ok");
  Advance(nanoseconds(1));
  // The next count would be acceptable, so age alone is left to refuse this answer.
  a.nc = "00000002";
  EXPECT_EQ(Outcome(a), "stale");
  // Credentials are checked before the nonce, so a wrong password on an expired nonce does not
  // earn a stale reply.
  a.password = "guess";
  EXPECT_EQ(Outcome(a), "invalid");

  DigestAuthSettings short_lived;
  short_lived.nonce_lifetime = std::chrono::seconds(2);
  UseTestClock(short_lived);
  Answer b = Fresh();
  Advance(std::chrono::seconds(3));
  EXPECT_EQ(Outcome(b), "stale");
  EXPECT_EQ(Outcome(Fresh()), "ok");
}

// Challenges to requests without credentials store nothing, so no number of them can push
// out the nonce a device is about to answer.
TEST_F(DigestAuthTest, AFloodOfChallengesEvictsNothing) {
  Answer first = Fresh();
  for (int i = 0; i < 3000; ++i) auth_->RequireAuth();
  EXPECT_EQ(Outcome(first), "ok");
  EXPECT_EQ(Outcome(first), "invalid") << "replayed";
  // A higher count on the same nonce updates its entry instead of adding one, so the table still
  // holds one nonce below.
  first.nc = "00000002";
  EXPECT_EQ(Outcome(first), "ok");
  EXPECT_EQ(auth_->CountedNonces(), 1u);
}

// The table of counts holds its capacity at most; a nonce that lost its entry, or may have,
// is never taken for a new one (that would let its old headers pass again).
TEST_F(DigestAuthTest, CountTableIsBoundedAndNeverForgetsIntoAReplay) {
  DigestAuthSettings small;
  small.max_counted_nonces = 3;
  UseTestClock(small);
  std::vector<Answer> n;  // issued one second apart
  for (int i = 0; i < 6; ++i) {
    n.push_back(Fresh());
    Advance(std::chrono::seconds(1));
  }
  // Fills the three places and leaves out n[0] and n[2], which are used below as nonces that were
  // never accepted.
  for (int i : {1, 3, 4}) ASSERT_EQ(Outcome(n[i]), "ok") << i;
  EXPECT_EQ(Outcome(n[5]), "ok");  // full: the oldest entry, n[1], goes
  EXPECT_EQ(auth_->CountedNonces(), 3u);
  // Works on a copy, so the original keeps count 1. It sets the count to 2 and does not add to it,
  // so applying it twice still gives 2.
  auto next = [](Answer a) {
    a.nc = "00000002";
    return a;
  };
  EXPECT_EQ(Outcome(n[1]), "stale") << "dropped nonce, replayed count";
  EXPECT_EQ(Outcome(next(n[1])), "stale") << "dropped nonce, next count";
  // n[0] was never accepted, but being older than the dropped nonce it cannot be told from one
  // whose entry was lost. Stale costs an honest device only one more challenge.
  EXPECT_EQ(Outcome(n[0]), "stale") << "issued before the dropped one";
  // n[2] came after the dropped one but before every one kept: it is refused without an entry
  // of its own, and pushes out nothing.
  EXPECT_EQ(Outcome(n[2]), "stale");
  // The precise "invalid" shows that the entry of n[3] is still there after the refused attempts
  // above.
  EXPECT_EQ(Outcome(n[3]), "invalid") << "kept nonce, replayed count";
  EXPECT_EQ(Outcome(next(n[3])), "ok");
  EXPECT_EQ(auth_->CountedNonces(), 3u);

  // Past their lifetime the entries go, leaving room; the time check refuses those nonces.
  Advance(kNonceLifetime);
  // The clock is 306 seconds past the start. Even n[5], issued at 5 seconds, is 301 seconds old
  // against a lifetime of 300, so all three old entries may go.
  EXPECT_EQ(Outcome(Fresh()), "ok");
  EXPECT_EQ(auth_->CountedNonces(), 1u);
  EXPECT_EQ(Outcome(next(next(n[3]))), "stale");
}

// Two requests carrying the same nonce and count at the same moment: exactly one passes.
TEST_F(DigestAuthTest, OneOfTwoParallelReplaysPasses) {
  // Repeated because a gap between checking and storing the count would show only under some
  // thread timings.
  for (int round = 0; round < 200; ++round) {
    const std::string header = Fresh().Header();
    std::atomic<int> passed{0};
    // Both threads build their request first and then wait here for each other, so the two checks
    // start as close together as possible.
    std::latch start(2);
    auto attempt = [&] {
      const server::Request r = Post("/VIID/System/Register", header);
      start.arrive_and_wait();
      if (auth_->CheckAuth(r)) passed++;
    };
    std::thread t1(attempt), t2(attempt);
    t1.join();
    t2.join();
    // Two passes would mean a replay got through; none would mean the honest request was lost.
    // Both threads are joined first, so the count is final and a failed assertion leaves no
    // running thread behind.
    ASSERT_EQ(passed.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace morvane::httpauth
