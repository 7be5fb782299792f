/*
 * Tests the binding of paging values from a query string and the collecting of field errors by the
 * validator. The first runs on a hand-built Context without an engine; the second needs no request
 * at all.
 */
#include "pkg/web/pager.h"

#include <gtest/gtest.h>

#include "pkg/web/validator.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

TEST(Paging, BindingFromTheQueryString) {
  auto request =
      webtest::MakeRequest("GET", "/x?page=2&size=30&sort=id&PageRecordNum=5&RecordStartNo=x");
  webtest::FakeResponder responder;
  Context c(request, responder, "/x");
  auto pager = BindPagerFilter(c);
  ASSERT_TRUE(pager);
  // Page 2 of size 30 skips the 30 records of page 1, so pages count from 1.
  EXPECT_EQ(pager->Offset(), 30);
  EXPECT_EQ(pager->Sort, "id");
  EXPECT_FALSE(BindFilter(c));  // RecordStartNo is not an integer
}

TEST(Validator, FirstMessageOfAFieldWins) {
  Validator v = NewValidator();
  v.Check(true, "name", "never recorded");
  EXPECT_TRUE(v.Valid());
  EXPECT_FALSE(v.Result().has_value());
  v.Check(false, "name", "不能为空");
  v.AddError("name", "too long");
  v.AddError("port", "必须是数字");
  auto result = v.Result();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Reason(), "ErrBadRequest");
  auto details = result->Details();
  // Sorted first, so that the test does not depend on the order of the fields.
  std::sort(details.begin(), details.end());
  EXPECT_EQ(details, (std::vector<std::string>{"name 不能为空", "port 必须是数字"}));
  // The shared ErrBadRequest must stay without details, or one request's messages would show up in
  // another's reply.
  EXPECT_TRUE(ErrBadRequest.Details().empty());
}

}  // namespace
}  // namespace morvane::web
