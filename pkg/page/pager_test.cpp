#include "pkg/page/pager.h"

#include <gtest/gtest.h>

#include "pkg/page/filter.h"

namespace morvane::page {
namespace {

TEST(Paging, PageSizesAndOffsets) {
  struct Pager {
    int64_t page, size, limit, offset;
  };
  for (const auto& tc :
       {Pager{3, 0, 10, 20}, Pager{3, 1, 10, 20}, Pager{1, 50000, 10000, 0}, Pager{0, 20, 20, 0},
        Pager{-4, 20, 20, 0}, Pager{2, 10000, 10000, 10000}, Pager{INT64_MAX, 20, 20, INT64_MAX}}) {
    const PagerFilter f{tc.page, tc.size, ""};
    EXPECT_EQ(f.Limit(), tc.limit) << tc.page << "/" << tc.size;
    EXPECT_EQ(f.Offset(), tc.offset) << tc.page << "/" << tc.size;
  }
  struct Gat {
    int64_t max, per_page, start, limit, offset;
  };
  for (const auto& tc :
       {Gat{0, 0, 0, 100, 0}, Gat{30, 0, 3, 30, 60}, Gat{30, 5, 2, 5, 5}, Gat{-1, -1, 5, 100, 400},
        Gat{0, 250, 1, 250, 0},
        // capped like the management lists; offsets that overflow lie past
        // every row instead of wrapping round to the first page
        Gat{0, 1000000, 2, 10000, 10000}, Gat{2000000, 0, 1, 10000, 0},
        Gat{0, 10, INT64_MAX, 10, INT64_MAX}, Gat{0, 10000, INT64_MAX / 1000, 10000, INT64_MAX},
        Gat{0, 10, INT64_MIN, 10, 0}}) {
    const Filter f{tc.max, tc.per_page, tc.start};
    EXPECT_EQ(f.Limit(), tc.limit) << tc.max << "/" << tc.per_page << "/" << tc.start;
    EXPECT_EQ(f.Offset(), tc.offset) << tc.max << "/" << tc.per_page << "/" << tc.start;
  }
  EXPECT_EQ(Limit(0), 1);
  EXPECT_EQ(Limit(500), 100);
  EXPECT_EQ(Limit(30), 30);
  EXPECT_EQ(Offset(0, 30), 0);
  EXPECT_EQ(Offset(3, 30), 60);
  // The import history's page number from the query: an offset too large to hold lies past
  // every row, where an unchecked product wrapped round to a negative offset (the first page).
  EXPECT_EQ(Offset(92233720368547760, 100), INT64_MAX);
}

TEST(Replies, PageOutputAndChunkJSON) {
  EXPECT_EQ((PageOutput{2, "[1,2]"}.ToJSON()), R"({"total":2,"items":[1,2]})");
  EXPECT_EQ((Chunk{10, 3, 2, 1, ""}.ToJSON()),
            R"({"total":10,"current":3,"success":2,"failure":1})");
  EXPECT_EQ((Chunk{10, 3, 2, 1, "第 3 行: \"x\""}.ToJSON()),
            R"({"total":10,"current":3,"success":2,"failure":1,"err":"第 3 行: \"x\""})");
}

}  // namespace
}  // namespace morvane::page
