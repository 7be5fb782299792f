// The digest client against a digest server written elsewhere: Apache httpd with
// mod_auth_digest, started by the test on a loopback port from a configuration of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "pkg/cryptoutil/encoding.h"
#include "pkg/digest/transport.h"
#include "pkg/testutil/net.h"
#include "pkg/testutil/process.h"

namespace morvane::digest {
namespace {

namespace fs = std::filesystem;

constexpr char kHttpd[] = "/usr/sbin/apache2";
constexpr char kModules[] = "/usr/lib/apache2/modules";
constexpr char kRealm[] = "apache realm";
constexpr char kUser[] = "34020000001190000001";
constexpr char kPassword[] = "s3cret";

void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One httpd in the foreground (-X: a single process, no daemon), protecting /VIID/ with
// digest authentication in front of a CGI script that echoes method, user and body.
class ApachePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kHttpd)) << "apache2 missing: run scripts/install-deps.sh";
    ASSERT_FALSE(dir_.path().empty());
    // The worker drops to www-data when started as root; it must read and run these files.
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::create_directories(dir_.path() / "cgi");
    fs::create_directories(dir_.path() / "run");
    port_ = testutil::FreeLoopbackPort();
    ASSERT_NE(port_, 0);

    WriteFile(dir_.path() / "digest.pw",
              fmt::format("{}:{}:{}\n", kUser, kRealm,
                          cryptoutil::Md5Hex(fmt::format("{}:{}:{}", kUser, kRealm, kPassword))),
              fs::perms(0644));
    WriteFile(dir_.path() / "cgi" / "echo",
              "#!/bin/sh\n"
              "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
              "printf '%s %s\\n' \"$REQUEST_METHOD\" \"$REMOTE_USER\"\n"
              "head -c \"${CONTENT_LENGTH:-0}\"\n",
              fs::perms(0755));
    WriteFile(dir_.path() / "httpd.conf", Config(), fs::perms(0644));

    pid_ = testutil::Spawn({kHttpd, "-f", (dir_.path() / "httpd.conf").string(), "-X"});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(testutil::WaitForListener(port_)) << ReadFile(dir_.path() / "error.log");
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string Config() const {
    const std::string d = dir_.path().string();
    std::string conf = fmt::format(
        "ServerRoot {0}\nDefaultRuntimeDir {0}/run\nPidFile {0}/run/httpd.pid\n"
        "Listen 127.0.0.1:{1}\nServerName 127.0.0.1\nUser www-data\nGroup www-data\n"
        "ErrorLog {0}/error.log\n",
        d, port_);
    for (const char* m : {"mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user",
                          "auth_digest", "alias", "cgi"}) {
      conf += fmt::format("LoadModule {0}_module {1}/mod_{0}.so\n", m, kModules);
    }
    conf += fmt::format(
        "LogFormat \"%m %U%q %>s %{{Content-Length}}i [%{{Authorization}}i]\" peer\n"
        "CustomLog {0}/access.log peer\n"
        "ScriptAlias /VIID/ {0}/cgi/\n"
        "<Location /VIID/>\n  AuthType Digest\n  AuthName \"{1}\"\n"
        "  AuthDigestProvider file\n  AuthUserFile {0}/digest.pw\n  Require valid-user\n"
        "</Location>\n",
        d, kRealm);
    return conf;
  }

  std::string Url(std::string_view target) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, target);
  }

  // The access-log lines of every request made so far. A marker request goes last; httpd
  // handles requests one after another here, so once its line is written so are all others.
  std::vector<std::string> LoggedRequests() {
    const std::string marker = fmt::format("/marker-{}", ++markers_);
    EXPECT_TRUE(httpclient::CurlTransport().RoundTrip({"GET", Url(marker), {}, ""}));
    for (int i = 0; i < 250; ++i) {
      std::vector<std::string> lines;
      std::istringstream log(ReadFile(dir_.path() / "access.log"));
      for (std::string line; std::getline(log, line);) {
        if (line.find(marker) != std::string::npos) return lines;
        if (line.find("/marker-") == std::string::npos) lines.push_back(line);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "marker never logged";
    return {};
  }

  Transport Client(std::string password) const {
    return Transport(kUser, std::move(password), std::make_shared<httpclient::CurlTransport>());
  }

  testutil::TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  int markers_ = 0;
};

const std::string kBody = R"({"RegisterObject":{"DeviceID":"34020000001190000001"}})";

httpclient::Request Register(std::string url) {
  return {"POST", std::move(url), {{"Content-Type", "application/VIID+JSON"}}, kBody};
}

TEST_F(ApachePeer, RegistersWithFieldsInOrderAndTheBodySentBothTimes) {
  auto resp = Client(kPassword).RoundTrip(Register(Url("/VIID/echo?a=1")));
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 200) << ReadFile(dir_.path() / "error.log");
  // The script saw the authenticated user and the whole body.
  EXPECT_EQ(resp->body, fmt::format("POST {}\n{}", kUser, kBody));

  const auto lines = LoggedRequests();
  ASSERT_EQ(lines.size(), 2u);
  const std::string length = std::to_string(kBody.size());
  EXPECT_EQ(lines[0], "POST /VIID/echo?a=1 401 " + length + " [-]");
  EXPECT_TRUE(lines[1].starts_with("POST /VIID/echo?a=1 200 " + length + " [Digest ")) << lines[1];
  std::vector<std::string> names;
  static const std::regex name(R"((?:\[Digest |, )(\w+)=)");
  for (std::sregex_iterator it(lines[1].begin(), lines[1].end(), name), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  // Apache sends no opaque, so none comes back.
  EXPECT_EQ(names, (std::vector<std::string>{"username", "realm", "nonce", "uri", "response",
                                             "algorithm", "qop", "nc", "cnonce"}))
      << lines[1];
}

TEST_F(ApachePeer, AWrongPasswordEndsAfterTheSecond401) {
  auto resp = Client("wrong").RoundTrip(Register(Url("/VIID/echo")));
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 401);
  const auto lines = LoggedRequests();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("POST /VIID/echo 401")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("POST /VIID/echo 401")) << lines[1];
  EXPECT_NE(lines[1].find("[Digest username="), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace morvane::digest
