/*
 * Checks how a row count is cut into batches and that a failing batch ends the run.
 */
#include "pkg/orm/batch.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane::orm {
namespace {

TEST(ForEachBatch, CoversTheRowsInOrderWithFewStatementSizes) {
  struct Case {
    size_t rows;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {0, {}}, {1, {1}}, {64, {64}}, {127, {64, 32, 16, 8, 4, 2, 1}}, {200, {64, 64, 64, 8}},
  };
  for (const auto& tc : cases) {
    std::vector<size_t> sizes;
    size_t next = 0;
    auto st = ForEachBatch(tc.rows, [&](size_t begin, size_t count) {
      // Each batch must begin where the last one ended, so a gap or overlap shows here.
      EXPECT_EQ(begin, next) << tc.rows;
      next = begin + count;
      sizes.push_back(count);
      return Status{};
    });
    EXPECT_TRUE(st);
    EXPECT_EQ(sizes, tc.sizes) << tc.rows;
    EXPECT_EQ(next, tc.rows);
  }
}

TEST(ForEachBatch, StopsAtTheFirstFailure) {
  int calls = 0;
  auto st = ForEachBatch(300, [&](size_t begin, size_t) -> Status {
    ++calls;
    // Of 300 rows the first batch covers 0 to 63; the second begins at 64 and fails, so the
    // callback runs twice.
    if (begin == 64) return Errorf("refused");
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "refused");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace morvane::orm
