/*
 * Tests the random draws by their properties, since the values differ from run to run: range,
 * length, alphabet and evenness. Sample sizes and bounds are chosen so that a sound generator
 * fails by chance only with negligible probability.
 */
#include "pkg/cryptoutil/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
  // A given value is missed by all 2000 draws with probability (6/7)^2000, which is practically
  // zero.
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
  // Two even draws of 64 characters from two letters agree with probability 2^-64.
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(RandomText(4, ""));
}

TEST(GenerateRandomString, DrawsEveryCharacterOfTheAlphabetEvenly) {
  EXPECT_EQ(GenerateRandomString(0), "");
  EXPECT_EQ(GenerateRandomString(32).size(), 32u);
  EXPECT_NE(GenerateRandomString(32), GenerateRandomString(32));

  // 620,000 draws: about 10,000 per character (standard deviation about 100). A byte taken
  // modulo 62 would make the first 8 characters 25% more frequent than the rest.
  const std::string text = GenerateRandomString(620'000);
  std::map<char, int> counts;
  for (char c : text) ++counts[c];
  const std::string alphabet = kRandomAlphabet;
  ASSERT_EQ(counts.size(), alphabet.size());
  for (const auto& [c, n] : counts) EXPECT_NE(alphabet.find(c), std::string::npos) << c;
  const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end(),
                                            [](auto& a, auto& b) { return a.second < b.second; });
  // The bounds lie six standard deviations from 10,000. Plain modulo would give the first eight
  // characters 5/256 of the draws, about 12,100 each, well above the upper bound.
  EXPECT_GT(lo->second, 9'400);
  EXPECT_LT(hi->second, 10'600);
}

}  // namespace
}  // namespace morvane::cryptoutil
