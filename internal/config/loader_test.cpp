/*
 * Checks loading by passing TOML text and a made-up environment through LoadText, so the variables
 * of the machine running the tests have no effect. The cases cover key matching, loose conversion,
 * overrides, lists and the prefix of each kind of error. LoadFile is called once, with a path that
 * does not exist.
 */
#include "internal/config/loader.h"

#include <gtest/gtest.h>

#include <map>

namespace morvane::config {
namespace {

using Env = std::map<std::string, std::string>;

// The map is moved into the closure, so the lookup stays usable after this function returns.
EnvLookup FakeEnv(Env env) {
  return [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// With the default empty map every lookup reports an unset variable, and the file's values stand.
Result<Bootstrap> Load(std::string_view toml, Env env = {}) {
  return LoadText(toml, "config.toml", FakeEnv(std::move(env)));
}

TEST(LoadConfig, ReadsEverySectionWithKeysInAnyCase) {
  auto c = Load(R"(
Title = "t"
[SERVER]
Debug = true
Debug_Captcha = "vkzq"
[Server.HTTP]
ADDR = "8080"
jwt_secret = "k"
[server.http.pprof]
enabled = true
access_ips = ["127.0.0.1", "::1"]
[server.db]
dsn = "configs/data.db"
max_idle_conns = 5
conn_max_lifetime = "1h30m"
slow_threshold = 200000000
[default_user]
username = "admin"
password = "p"
[special_user]
s_platform_id = ["a"]
[gat1400]
server_id = "34020000005030000001"
port = 15123
max_size = 100
auto_register = "true"
[gat1400.cascade]
password = "c"
)");
  // ASSERT ends the test here on failure, before the lines below read a record that is not there.
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->title, "t");
  EXPECT_TRUE(c->server.debug);
  EXPECT_EQ(c->server.debug_captcha, "vkzq");
  EXPECT_EQ(c->server.http.addr, "8080");
  EXPECT_EQ(c->server.http.jwt_secret, "k");
  EXPECT_TRUE(c->server.http.pprof.enabled);
  EXPECT_EQ(c->server.http.pprof.access_ips, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(c->server.db.max_idle_conns, 5);
  // The text "1h30m" is 90 minutes; the bare number of the next key counts nanoseconds, so
  // 200000000 is 200 ms.
  EXPECT_EQ(c->server.db.conn_max_lifetime, std::chrono::minutes(90));
  EXPECT_EQ(c->server.db.slow_threshold, std::chrono::milliseconds(200));
  EXPECT_EQ(c->default_user.password, "p");
  EXPECT_EQ(c->special_user.s_platform_id, std::vector<std::string>{"a"});
  EXPECT_EQ(c->gat1400.port, "15123");  // an integer where text is expected converts
  EXPECT_EQ(c->gat1400.max_size, 100);
  EXPECT_TRUE(c->gat1400.auto_register);  // the text "true" sets a flag
  EXPECT_EQ(c->gat1400.cascade.password, "c");
  EXPECT_EQ(c->server.db.max_open_conns, 0);  // absent keys keep the zero value
}

TEST(LoadConfig, EnvironmentOverridesOnlyKeysTheFileHolds) {
  const std::string file = "[server.http]\naddr = \"8080\"\n[gat1400]\nmax_size = 1\n";
  auto c = Load(file, {{"GAT1400_SERVER_HTTP_ADDR", "127.0.0.1:9000"},
                       {"GAT1400_GAT1400_MAX_SIZE", "25"},
                       {"GAT1400_SERVER_DEBUG", "true"}});  // not in the file: no effect
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->server.http.addr, "127.0.0.1:9000");
  // The override arrives as text and passes through the same conversion as a file value.
  EXPECT_EQ(c->gat1400.max_size, 25);
  EXPECT_FALSE(c->server.debug);

  auto empty = Load(file, {{"GAT1400_SERVER_HTTP_ADDR", ""}});  // empty variables are ignored
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->server.http.addr, "8080");
}

TEST(LoadConfig, CommaTextBecomesList) {
  auto c = Load("[server.http.pprof]\naccess_ips = \"127.0.0.1,10.0.0.2\"\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->server.http.pprof.access_ips, (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
  // The key must be in the file, even as an empty array, for the variable to count; its text then
  // replaces the array and is split at the comma.
  auto env = Load("[server.http.pprof]\naccess_ips = []\n",
                  {{"GAT1400_SERVER_HTTP_PPROF_ACCESS_IPS", "1.1.1.1,2.2.2.2"}});
  ASSERT_TRUE(env);
  EXPECT_EQ(env->server.http.pprof.access_ips, (std::vector<std::string>{"1.1.1.1", "2.2.2.2"}));
}

TEST(LoadConfig, ReportsUnreadableAndUndecodableFiles) {
  // The prefix tells the stages apart. The first text is broken TOML and fails in the parser; the
  // others parse and fail in decoding, through text that does not convert, a number where a
  // section is expected, or a list where text is expected.
  const struct {
    std::string toml;
    std::string prefix;
  } cases[] = {
      {"[server\n", "读取配置失败 "},
      {"[gat1400]\nmax_size = \"many\"\n", "解析配置失败 "},
      {"[server]\ndebug = \"perhaps\"\n", "解析配置失败 "},
      {"[server.db]\nconn_max_lifetime = \"soon\"\n", "解析配置失败 "},
      {"server = 5\n", "解析配置失败 "},
      {"[server.http]\naddr = [1, 2]\n", "解析配置失败 "},
  };
  for (const auto& c : cases) {
    auto got = Load(c.toml);
    ASSERT_FALSE(got) << c.toml;
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with the prefix.
    EXPECT_EQ(got.error().text().rfind(c.prefix, 0), 0u) << got.error().text();
  }
  // The default environment lookup is never called here, because opening the file fails first.
  auto missing = LoadFile("/nonexistent/configs/config.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("读取配置失败 ", 0), 0u);
}

}  // namespace
}  // namespace morvane::config
