/*
 * Checks that query binding fills a described struct, including the one embedded in it, and that a
 * bad value is reported under its key. Exchange builds a request, a fake responder and a context
 * for a target, so BindQuery runs directly on the query string without routing.
 */
#include "pkg/web/bind.h"

#include <gtest/gtest.h>

#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

// A request context for `target`, without an engine.
struct Exchange {
  explicit Exchange(std::string target)
      : request(webtest::MakeRequest("GET", std::move(target))), ctx(request, responder, "/x") {}
  Context& context() { return ctx; }
  server::Request request;
  webtest::FakeResponder responder;
  // Declared last because it keeps references to request and responder, which must be built before
  // it and destroyed after it.
  Context ctx;
};

struct Paging {
#define PAGING_FIELDS(F, E)      \
  F(int64_t, Page, .Key("page")) \
  F(bool, Desc, .Form("desc"))
  MORVANE_FIELDS(Paging, PAGING_FIELDS)
#undef PAGING_FIELDS
};

struct Find {
#define FIND_FIELDS(F, E)                \
  F(int64_t, StartAt, .Form("start_at")) \
  F(std::string, DeviceID)               \
  F(double, Score)                       \
  F(std::vector<std::string>, Tags)      \
  E(Paging, paging)
  MORVANE_FIELDS(Find, FIND_FIELDS)
#undef FIND_FIELDS
};

TEST(BindQuery, FillsFieldsByFormKeyIncludingEmbeddedOnes) {
  Exchange ex("/x?start_at=17&DeviceID=a%20b&Score=2.5&page=3&desc=true&Tags=q");
  Find in;
  in.DeviceID = "kept-when-absent";
  ASSERT_TRUE(BindQuery(ex.context(), in));
  EXPECT_EQ(in.StartAt, 17);
  EXPECT_EQ(in.DeviceID, "a b");
  EXPECT_EQ(in.Score, 2.5);
  EXPECT_EQ(in.paging.Page, 3);
  EXPECT_TRUE(in.paging.Desc);
  EXPECT_TRUE(in.Tags.empty());  // lists are not bound from the query string
}

TEST(BindQuery, RefusesValuesOfTheWrongTypeNamingTheKey) {
  // Each target carries one bad value, so the failure can only come from that field; "1.5" is
  // refused for an integer rather than cut to 1.
  for (const char* target :
       {"/x?start_at=soon", "/x?start_at=1.5", "/x?desc=maybe", "/x?Score=high"}) {
    Exchange ex(target);
    Find in;
    auto st = BindQuery(ex.context(), in);
    ASSERT_FALSE(st) << target;
  }
  Exchange ex("/x?start_at=x");
  Find in;
  EXPECT_EQ(BindQuery(ex.context(), in).error().text(), "start_at: invalid integer \"x\"");
}

}  // namespace
}  // namespace morvane::web
