#include "pkg/cryptoutil/random.h"

#include <gtest/gtest.h>

#include <set>

namespace morvane::cryptoutil {
namespace {

TEST(RandomBelow, StaysInRangeAndReachesEveryValue) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto v = RandomBelow(7);
    ASSERT_TRUE(v);
    ASSERT_LT(*v, 7u);
    seen.insert(*v);
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(RandomBelow(1).value(), 0u);
  EXPECT_FALSE(RandomBelow(0));
}

TEST(RandomText, UsesOnlyTheAlphabetAndDiffersBetweenCalls) {
  auto a = RandomText(64, "ab");
  auto b = RandomText(64, "ab");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("ab"), std::string::npos);
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(RandomText(4, ""));
}

}  // namespace
}  // namespace morvane::cryptoutil
