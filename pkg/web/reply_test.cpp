/*
 * Tests the error replies at two levels: the body text directly, then whole requests through an
 * engine, where status, body, stored error text and the stopping of the chain are checked.
 */
#include "pkg/web/reply.h"

#include <gtest/gtest.h>

#include "pkg/web/trace.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

using webtest::Serve;

TEST(ErrorBody, DetailsOnlyWhenSwitchedOnAndPresent) {
  const Error with = ErrStore.Withf("find {}", "devices");
  EXPECT_EQ(
      ErrorBody("t-1", with, true),
      R"({"trace_id":"t-1","reason":"ErrStore","msg":"数据发生错误","details":["find devices"]})");
  EXPECT_EQ(ErrorBody("t-1", with, false),
            R"({"trace_id":"t-1","reason":"ErrStore","msg":"数据发生错误"})");
  // ErrStore itself has no details, so the key is left out even with the switch on. An empty trace
  // id is still written.
  EXPECT_EQ(ErrorBody("", ErrStore, true),
            R"({"trace_id":"","reason":"ErrStore","msg":"数据发生错误"})");
  const ReplyOption extra = [](std::vector<ReplyField>& f) { f.emplace_back("count", "3"); };
  EXPECT_EQ(ErrorBody("t", ErrNotFound, false, {extra}),
            R"({"trace_id":"t","reason":"ErrNotFound","msg":"资源未找到","count":3})");
}

TEST(Fail, AnswersWithTheErrorsStatusAndStoresItsText) {
  Engine engine;
  std::string stored;
  // Reads the key after Next() returns, since the handler behind it is what stores the text. Each
  // request overwrites `stored`, so it must be checked before the next one is served.
  auto keep = [&stored](Context& c) {
    c.Next();
    stored = ValueString(c, kResponseErrKey);
  };
  engine.GET("/kit", keep, [](Context& c) {
    SetTraceID(c, "trace-1");
    Fail(c, ErrUnauthorizedToken.With({"expired"}));
  });
  engine.GET("/other", keep, [](Context& c) { Fail(c, morvane::Error("disk full")); });
  engine.GET("/none", keep, [](Context& c) { Fail(c, Error()); });

  auto kit = Serve(engine, "GET", "/kit");
  EXPECT_EQ(kit.response.status, 401);
  EXPECT_EQ(kit.Header("Content-Type"), "application/json; charset=utf-8");
  // Checked only up to the reason, so the result does not depend on the details switch.
  EXPECT_NE(kit.response.body.find(R"("trace_id":"trace-1","reason":"ErrUnauthorizedToken")"),
            std::string::npos);
  // The stored text joins the message and its detail with a semicolon.
  EXPECT_EQ(stored, "用户已过期或错误;expired");

  auto other = Serve(engine, "GET", "/other");
  EXPECT_EQ(other.response.status, 400);
  // No trace id was set on this route, so it is empty.
  EXPECT_EQ(other.response.body, R"({"trace_id":""})");
  EXPECT_EQ(stored, "disk full");

  // A default-constructed kit error is answered with 200.
  EXPECT_EQ(Serve(engine, "GET", "/none").response.status, 200);
}

TEST(AbortWithStatusJSON, StopsTheChain) {
  Engine engine;
  bool reached = false;
  engine.GET(
      "/x", [](Context& c) { AbortWithStatusJSON(c, ErrPermissionDenied); },
      [&reached](Context&) { reached = true; });
  auto r = Serve(engine, "GET", "/x");
  EXPECT_EQ(r.response.status, 400);
  EXPECT_NE(r.response.body.find("没有该资源的权限"), std::string::npos);
  EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace morvane::web
