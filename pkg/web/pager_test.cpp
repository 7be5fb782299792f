#include "pkg/web/pager.h"

#include <gtest/gtest.h>

#include "pkg/page/filter.h"
#include "pkg/web/validator.h"
#include "pkg/web/webtest.h"

namespace morvane::web {
namespace {

TEST(Paging, PageSizesAndOffsets) {
  struct Pager {
    int64_t page, size, limit, offset;
  };
  for (const auto& tc :
       {Pager{3, 0, 10, 20}, Pager{3, 1, 10, 20}, Pager{1, 50000, 10000, 0}, Pager{0, 20, 20, 0},
        Pager{-4, 20, 20, 0}, Pager{2, 10000, 10000, 10000}}) {
    const PagerFilter f{tc.page, tc.size, ""};
    EXPECT_EQ(f.Limit(), tc.limit) << tc.page << "/" << tc.size;
    EXPECT_EQ(f.Offset(), tc.offset) << tc.page << "/" << tc.size;
  }
  struct Gat {
    int64_t max, per_page, start, limit, offset;
  };
  for (const auto& tc : {Gat{0, 0, 0, 100, 0}, Gat{30, 0, 3, 30, 60}, Gat{30, 5, 2, 5, 5},
                         Gat{-1, -1, 5, 100, 400}, Gat{0, 250, 1, 250, 0}}) {
    const page::Filter f{tc.max, tc.per_page, tc.start};
    EXPECT_EQ(f.Limit(), tc.limit) << tc.max << "/" << tc.per_page << "/" << tc.start;
    EXPECT_EQ(f.Offset(), tc.offset) << tc.max << "/" << tc.per_page << "/" << tc.start;
  }
  EXPECT_EQ(Limit(0), 1);
  EXPECT_EQ(Limit(500), 100);
  EXPECT_EQ(Limit(30), 30);
  EXPECT_EQ(Offset(0, 30), 0);
  EXPECT_EQ(Offset(3, 30), 60);
}

TEST(Paging, BindingFromTheQueryString) {
  auto request =
      webtest::MakeRequest("GET", "/x?page=2&size=30&sort=id&PageRecordNum=5&RecordStartNo=x");
  webtest::FakeResponder responder;
  Context c(request, responder, "/x");
  auto pager = BindPagerFilter(c);
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->Offset(), 30);
  EXPECT_EQ(pager->Sort, "id");
  EXPECT_FALSE(page::BindFilter(c));  // RecordStartNo is not an integer
}

TEST(Replies, PageOutputAndChunkJSON) {
  EXPECT_EQ((PageOutput{2, RawJSON{"[1,2]"}}.ToJSON()), R"({"total":2,"items":[1,2]})");
  EXPECT_EQ((Chunk{10, 3, 2, 1, ""}.ToJSON()),
            R"({"total":10,"current":3,"success":2,"failure":1})");
  EXPECT_EQ((Chunk{10, 3, 2, 1, "第 3 行: \"x\""}.ToJSON()),
            R"({"total":10,"current":3,"success":2,"failure":1,"err":"第 3 行: \"x\""})");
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
  std::sort(details.begin(), details.end());
  EXPECT_EQ(details, (std::vector<std::string>{"name 不能为空", "port 必须是数字"}));
  EXPECT_TRUE(ErrBadRequest.Details().empty());
}

}  // namespace
}  // namespace morvane::web
