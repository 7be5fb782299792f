#include "pkg/web/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "pkg/web/recovery.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using webtest::Serve;

HandlerFunc Reply(std::string text) {
  return [text](Context& c) {
    std::string body = text;
    for (const auto& p : c.Params()) body += " " + p.key + "=" + p.value;
    c.String(200, body);
  };
}

HandlerFunc Mark(std::string name) {
  return [name](Context& c) { c.Header("X-Mark", name); };
}

// A demo route set shaped like the server's own: static and parameter siblings, a catch-all,
// routes with and without a trailing slash, and middleware installed between routes.
class DemoRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("web-static-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_ / "www" / "js");
    std::filesystem::create_directories(folder_ / "www" / "empty");
    std::ofstream(folder_ / "www" / "index.html") << "<h1>console</h1>";
    std::ofstream(folder_ / "www" / "js" / "app.js") << "run();";
    std::ofstream(folder_ / "secret.txt") << "do not serve";

    engine_.NoRoute([](Context& c) { c.JSON(404, "\"no route\""); });
    engine_.Static("/admin", folder_ / "www");
    engine_.GET("/early", Reply("early"));
    engine_.Use(Recovery(), Mark("global"));
    engine_.GET("/cascades/:id", Reply("cascade"));
    engine_.GET("/cascades/share/", Reply("share"));
    engine_.GET("/a/b/c", Reply("abc"));
    engine_.GET("/a/:x/d", Reply("axd"));
    engine_.GET("/health", Reply("health"));
    engine_.POST("/items", Reply("items"));
    engine_.GET("/folder/", Reply("folder"));
    engine_.GET("/boom", [](Context&) -> void { throw std::runtime_error("boom"); });
    auto& api = engine_.Group("/api", Mark("api"));
    api.GET("/files/*path", Reply("files"));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  Engine engine_;
};

TEST_F(DemoRoutes, RoutingTable) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;      // exact body, or nullptr to skip
    const char* location;  // expected Location header ("" for none)
  };
  const Case cases[] = {
      // A static segment beats a parameter; parameters are decoded.
      {"GET", "/cascades/share/", 200, "share", ""},
      {"GET", "/cascades/42", 200, "cascade id=42", ""},
      {"GET", "/cascades/a%20b", 200, "cascade id=a b", ""},
      // A dead end below a static segment falls back to the parameter.
      {"GET", "/a/b/d", 200, "axd x=b", ""},
      {"GET", "/a/b/c", 200, "abc", ""},
      // A catch-all keeps the rest of the path with its leading '/'.
      {"GET", "/api/files/x/y.txt", 200, "files path=/x/y.txt", ""},
      // A wrong method gets the no-route reply, never 405.
      {"PUT", "/cascades/42", 404, "\"no route\"", ""},
      {"DELETE", "/health", 404, "\"no route\"", ""},
      {"GET", "/missing", 404, "\"no route\"", ""},
      // Trailing-slash redirects: 301 for GET, 307 otherwise, the query kept.
      {"GET", "/health/?a=1&b=x%20y", 301, nullptr, "/health?a=1&b=x%20y"},
      {"POST", "/items/", 307, "", "/items"},
      {"GET", "/folder", 301, nullptr, "/folder/"},
      // A route that matches as it is wins over a redirect.
      {"GET", "/cascades/share", 200, "cascade id=share", ""},
      // ... but none for "/" and none across methods.
      {"GET", "/", 404, "\"no route\"", ""},
      {"PUT", "/items/", 404, "\"no route\"", ""},
      // A path that cannot be decoded.
      {"GET", "/cascades/%zz", 400, nullptr, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.method) + " " + tc.target);
    auto r = Serve(engine_, tc.method, tc.target);
    EXPECT_EQ(r.response.status, tc.status);
    if (tc.body) {
      EXPECT_EQ(r.response.body, tc.body);
    }
    EXPECT_EQ(r.Header("Location"), tc.location);
  }
}

TEST_F(DemoRoutes, MiddlewareAppliesOnlyToRoutesRegisteredAfterIt) {
  EXPECT_EQ(Serve(engine_, "GET", "/early").Header("X-Mark"), "");
  EXPECT_EQ(Serve(engine_, "GET", "/health").Header("X-Mark"), "global");
  // Middleware installed after NoRoute still runs before the no-route reply.
  EXPECT_EQ(Serve(engine_, "GET", "/missing").Header("X-Mark"), "global");
  // A group takes the chain as it was, then its own middleware.
  const auto grouped = Serve(engine_, "GET", "/api/files/a");
  std::vector<std::string> marks;
  for (const auto& h : grouped.response.headers) {
    if (h.name == "X-Mark") marks.push_back(h.value);
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"global", "api"}));
}

TEST_F(DemoRoutes, ThrowingHandlerGets500AndTheNextRequestIsServed) {
  auto crashed = Serve(engine_, "GET", "/boom");
  EXPECT_EQ(crashed.response.status, 500);
  EXPECT_EQ(crashed.response.body, "");
  auto next = Serve(engine_, "GET", "/health");
  EXPECT_EQ(next.response.status, 200);
  EXPECT_EQ(next.response.body, "health");
}

TEST_F(DemoRoutes, StaticFilesStayInsideTheirFolder) {
  struct Case {
    const char* target;
    int status;
    const char* body;
    const char* content_type;
  };
  const Case cases[] = {
      {"/admin/", 200, "<h1>console</h1>", "text/html; charset=utf-8"},
      {"/admin/js/app.js", 200, "run();", "text/javascript; charset=utf-8"},
      {"/admin/./js//app.js", 200, "run();", "text/javascript; charset=utf-8"},
      {"/admin/../secret.txt", 400, nullptr, nullptr},
      {"/admin/%2e%2e/secret.txt", 400, nullptr, nullptr},
      {"/admin/js/%2E%2E/%2E%2E/secret.txt", 400, nullptr, nullptr},
      {"/admin/index.html%00.js", 400, nullptr, nullptr},
      // No listing for a folder without index.html, no file: the no-route reply.
      {"/admin/empty/", 404, "\"no route\"", nullptr},
      {"/admin/nothing.js", 404, "\"no route\"", nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    auto r = Serve(engine_, "GET", tc.target);
    EXPECT_EQ(r.response.status, tc.status);
    if (tc.body) {
      EXPECT_EQ(r.response.body, tc.body);
    }
    if (tc.content_type) {
      EXPECT_EQ(r.Header("Content-Type"), tc.content_type);
    }
    EXPECT_EQ(r.response.body.find("do not serve"), std::string::npos);
  }
  // "/admin" itself is redirected to the folder.
  auto bare = Serve(engine_, "GET", "/admin");
  EXPECT_EQ(bare.response.status, 301);
  EXPECT_EQ(bare.Header("Location"), "/admin/");
}

TEST(Engine, ChainWithoutReplyEndsWithItsStatus) {
  Engine engine;
  engine.POST("/cases", [](Context& c) { c.SetStatus(200); });
  engine.GET(
      "/abort", [](Context& c) { c.AbortWithStatus(403); }, Reply("not reached"));
  auto empty = Serve(engine, "POST", "/cases");
  EXPECT_EQ(empty.response.status, 200);
  EXPECT_EQ(empty.response.body, "");
  auto aborted = Serve(engine, "GET", "/abort");
  EXPECT_EQ(aborted.response.status, 403);
  EXPECT_EQ(aborted.response.body, "");
}

TEST(Engine, DefaultNoRouteReply) {
  Engine engine;
  auto r = Serve(engine, "GET", "/x");
  EXPECT_EQ(r.response.status, 404);
  EXPECT_EQ(r.response.body, "404 page not found");
}

// The head rules apply to the route the router would pick: found on the decoded path, with
// neither a trailing-slash redirect nor a change of case reaching them.
TEST(Engine, HeadRulesFollowTheRouteTheRouterPicks) {
  Engine engine;
  engine.POST("/VIID/Faces", Reply("faces"));
  engine.POST("/VIID/Faces/:id", Reply("face"));
  engine.POST("/devices/import", Reply("import"));
  auto known = [](const server::Request& head) -> std::optional<server::Response> {
    if (head.Header("X-Known")) return std::nullopt;
    return server::Response{401, {{"WWW-Authenticate", "Digest"}}, ""};
  };
  engine.LimitBody("POST", "/VIID/Faces", {5000, known});
  engine.LimitBody("POST", "/devices/import", {30000, {}});
  const struct {
    const char* method;
    const char* path;
    server::HeaderList headers;
    uint64_t max_body;
    int refused;  // the gate's status, 0 when it lets the body come
  } cases[] = {
      {"POST", "/VIID/Faces", {}, 5000, 401},
      {"POST", "/VIID/%46aces", {}, 5000, 401},
      {"POST", "/VIID/Faces", {{"X-Known", "1"}}, 5000, 0},
      {"POST", "/VIID/Faces/", {}, Engine::kMaxBodyBytes, 0},
      {"POST", "/viid/faces", {}, Engine::kMaxBodyBytes, 0},
      {"POST", "/VIID/Faces/123", {}, Engine::kMaxBodyBytes, 0},
      {"GET", "/VIID/Faces", {}, Engine::kMaxBodyBytes, 0},
      {"POST", "/devices/import", {}, 30000, 0},
      {"POST", "/VIID/%zzFaces", {}, Engine::kMaxBodyBytes, 0},
  };
  for (const auto& c : cases) {
    const auto verdict = engine.CheckHead(webtest::MakeRequest(c.method, c.path, c.headers));
    EXPECT_EQ(verdict.max_body, c.max_body) << c.method << " " << c.path;
    EXPECT_EQ(verdict.reply ? verdict.reply->status : 0, c.refused) << c.method << " " << c.path;
  }
}

// A request answered from its head passes the engine's middleware, which sees its status, and
// gets that answer; the route's own chain does not run.
TEST(Engine, ARequestAnsweredFromItsHeadPassesOnlyTheEnginesMiddleware) {
  Engine engine;
  std::vector<std::string> seen;
  engine.Use([&seen](Context& c) {
    c.Next();
    seen.push_back(c.Method() + " " + c.Path() + " " + std::to_string(c.Status()));
  });
  engine.POST("/VIID/Faces", [&seen](Context& c) {
    seen.push_back("route");
    c.String(200, "stored");
  });
  server::Request request = webtest::MakeRequest("POST", "/VIID/%46aces");
  request.head_reply = server::Response{401, {{"WWW-Authenticate", "Digest realm=\"x\""}}, "no"};
  webtest::FakeResponder out;
  engine.ServeHTTP(request, out);
  EXPECT_EQ(out.response.status, 401);
  EXPECT_EQ(out.Header("WWW-Authenticate"), "Digest realm=\"x\"");
  EXPECT_EQ(out.response.body, "no");
  EXPECT_EQ(seen, std::vector<std::string>{"POST /VIID/Faces 401"});
}

TEST(EngineDeathTest, AHeadRuleForNoRouteStopsTheProgram) {
  EXPECT_EXIT(
      {
        Engine engine;
        engine.POST("/x/:id", Reply("a"));
        engine.LimitBody("POST", "/x/:name", {10, {}});
      },
      ::testing::ExitedWithCode(1), "no route POST '/x/:name' to limit");
}

TEST(EngineDeathTest, DuplicateRouteStopsTheProgram) {
  EXPECT_EXIT(
      {
        Engine engine;
        engine.GET("/x/:id", Reply("a"));
        engine.GET("/x/:id", Reply("b"));
      },
      ::testing::ExitedWithCode(1), "already registered for path '/x/:id'");
}

}  // namespace
}  // namespace morvane::web
