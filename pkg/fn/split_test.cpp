/*
 * Checks that n separators give n + 1 pieces, wherever they stand and even when the text is empty.
 */
#include "pkg/fn/split.h"

#include <gtest/gtest.h>

namespace morvane::fn {
namespace {

TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a,b", ','), (V{"a", "b"}));
  EXPECT_EQ(Split("a,,b", ','), (V{"a", "", "b"}));
  EXPECT_EQ(Split(",a", ','), (V{"", "a"}));
  EXPECT_EQ(Split("a,", ','), (V{"a", ""}));
  EXPECT_EQ(Split("", ','), (V{""}));
}

}  // namespace
}  // namespace morvane::fn
