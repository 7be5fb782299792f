/*
 * Drives the request log through a whole engine and checks the lines it produces. The tests build
 * an engine with Recovery outside the log, register a route, serve a request and then read the
 * parsed lines back. They cover the order of the fields, the level and error rules by status,
 * skipped paths, body excerpts with and without secrets, and a handler that throws.
 */
#include "pkg/web/request_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "pkg/web/error.h"
#include "pkg/web/recovery.h"
#include "pkg/web/reply.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using Json = nlohmann::ordered_json;
using webtest::Serve;

// An engine behind Recovery and the request log, whose lines are kept in memory.
class LoggedEngine {
 public:
  // The sink captures this, so the object has to stay where it was built for as long as the engine
  // can log.
  explicit LoggedEngine(bool record_bodies) {
    logger::Logger log({[this](std::string_view line) {
                         std::lock_guard lock(mu_);
                         lines_.push_back(Json::parse(line));
                       }},
                       {});
    // Recovery comes first and so wraps the log: an exception leaves the log layer before it is
    // turned into a reply.
    engine.Use(
        Recovery(),
        Logger(log, [](std::string_view path) { return path.starts_with("/skip"); }, record_bodies,
               {[](Context& c) {
                 return std::vector<logger::Attr>{{"deviceID", c.GetHeader("User-Identify")}};
               }}));
  }
  std::vector<Json> Lines() {
    // The lock covers the copy, so the caller can read its lines while the sink adds others.
    std::lock_guard lock(mu_);
    return lines_;
  }

  Engine engine;

 private:
  std::mutex mu_;
  std::vector<Json> lines_;
};

// Gives the keys in the order they were written only because Json is ordered_json; the plain json
// type would sort them by name.
std::vector<std::string> Keys(const Json& line) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  return keys;
}

TEST(RequestLog, LineFieldsInOrderWithTheReplysTraceID) {
  LoggedEngine e(false);
  e.engine.GET("/devices/:id", [](Context& c) {
    // The type matters here: the log reads uid by exact type, and int64_t is one that it knows.
    c.Set("uid", int64_t{7});
    Fail(c, ErrStore.Withf("find device {}", c.Param("id")));
  });
  auto r = Serve(e.engine, "GET", "/devices/9?x=1", {{"User-Identify", "34020000001190000001"}});
  ASSERT_EQ(r.response.status, 400);
  const Json reply = Json::parse(r.response.body);

  const auto lines = e.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const Json& line = lines[0];
  // The pair of the extra function, deviceID, comes after the fixed fields, and err is added after
  // it.
  EXPECT_EQ(Keys(line), (std::vector<std::string>{"level", "ts", "msg", "uid", "method", "path",
                                                  "query", "remoteaddr", "statuscode", "since",
                                                  "trace_id", "deviceID", "err"}));
  EXPECT_EQ(line["level"], "warn");
  EXPECT_EQ(line["msg"], "Bad");
  EXPECT_EQ(line["uid"], 7);
  EXPECT_EQ(line["path"], "/devices/9");
  EXPECT_EQ(line["query"], "x=1");
  EXPECT_EQ(line["remoteaddr"], "127.0.0.1");
  EXPECT_EQ(line["statuscode"], 400);
  EXPECT_TRUE(line["since"].is_number_integer());
  EXPECT_EQ(line["deviceID"], "34020000001190000001");
  EXPECT_EQ(line["err"], "数据发生错误;find device 9");
  EXPECT_TRUE(std::regex_match(line["trace_id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  // The ID in the reply leads to the log line only if both show the same one.
  EXPECT_EQ(reply["trace_id"], line["trace_id"]);
}

TEST(RequestLog, LevelAndErrByStatus) {
  struct Case {
    int status;
    bool store_error;
    const char* level;
    const char* msg;
    std::optional<Json> err;  // nullopt: no "err" key
  };
  // 399 and 199 sit at the edges of the success range: 399 is still OK and drops the stored error,
  // 199 is already Bad and shows it. 401 and 404 are Bad without an err key, while 500 with
  // nothing stored has the key with null.
  const Case cases[] = {
      {200, false, "info", "OK", std::nullopt},   {399, true, "info", "OK", std::nullopt},
      {401, true, "warn", "Bad", std::nullopt},   {404, true, "warn", "Bad", std::nullopt},
      {500, false, "warn", "Bad", Json(nullptr)}, {199, true, "warn", "Bad", Json("stored")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status);
    LoggedEngine e(false);
    e.engine.GET("/x", [&tc](Context& c) {
      if (tc.store_error) c.Set(kResponseErrKey, std::string("stored"));
      c.AbortWithStatus(tc.status);
    });
    Serve(e.engine, "GET", "/x");
    const auto lines = e.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["level"], tc.level);
    EXPECT_EQ(lines[0]["msg"], tc.msg);
    EXPECT_EQ(lines[0].contains("err"), tc.err.has_value());
    if (tc.err) {
      EXPECT_EQ(lines[0]["err"], *tc.err);
    }
    // No handler here sets uid, yet the key is present with null.
    EXPECT_EQ(lines[0]["uid"], nullptr);
  }
}

TEST(RequestLog, SkippedPathHasNoLineAndAnEmptyTraceID) {
  LoggedEngine e(true);
  e.engine.GET("/skip/image.jpg", [](Context& c) { Fail(c, ErrNotFound); });
  auto r = Serve(e.engine, "GET", "/skip/image.jpg");
  EXPECT_EQ(r.response.status, 400);
  // The log returns before it stores an ID for a skipped path, so the reply finds none.
  EXPECT_EQ(Json::parse(r.response.body)["trace_id"], "");
  EXPECT_TRUE(e.Lines().empty());
}

TEST(RequestLog, BodyExcerptsKeep100BytesOfEachWrite) {
  LoggedEngine e(true);
  e.engine.POST("/three", [](Context& c) {
    // Returning true asks for another call: n is 0, 1 and 2, which writes 200 bytes each of a, b
    // and c, and then the stream ends.
    c.Stream([n = 0](server::StreamWriter& w) mutable {
      w.Write(std::string(200, static_cast<char>('a' + n)));
      return ++n < 3;
    });
  });
  auto r = Serve(e.engine, "POST", "/three", {}, std::string(150, 'q'));
  ASSERT_EQ(r.chunks.size(), 3u);
  EXPECT_EQ(r.chunks[2], std::string(200, 'c'));  // the client gets every byte
  const auto lines = e.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["request_body"], std::string(100, 'q'));
  EXPECT_EQ(lines[0]["response_body"],
            std::string(100, 'a') + std::string(100, 'b') + std::string(100, 'c'));
  const auto keys = Keys(lines[0]);
  // Leaves out the first ten keys, level to since, whose order another test checks.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 10, keys.end()),
            (std::vector<std::string>{"trace_id", "request_body", "response_body", "deviceID"}));
}

TEST(RequestLog, BodyExcerptsHideSecrets) {
  LoggedEngine e(true);
  e.engine.POST("/login", [](Context& c) {
    c.JSON(200, R"({"token":"eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.sig","expire":7200})");
  });
  // Both bodies are shorter than 100 bytes, so the excerpts hold them whole and only the masking
  // changes them.
  Serve(e.engine, "POST", "/login", {}, R"({"username":"admin","password":"hunter2-Secret"})");
  const auto lines = e.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["request_body"], R"({"username":"admin","password":"***"})");
  EXPECT_EQ(lines[0]["response_body"], R"({"token":"***","expire":7200})");
}

TEST(RequestLog, ThrowInsideTheLoggedChainStillGets500) {
  // Bodies are recorded so that the writer is swapped when the handler throws; Recovery then has
  // to reply through the one that was put back.
  LoggedEngine e(true);
  e.engine.GET("/throw", [](Context&) -> void { throw std::logic_error("bug"); });
  auto r = Serve(e.engine, "GET", "/throw");
  EXPECT_EQ(r.response.status, 500);
  EXPECT_TRUE(e.Lines().empty());  // the log runs inside recovery and records nothing
}

}  // namespace
}  // namespace morvane::web
