#include "pkg/orm/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace morvane::orm {
namespace {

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
  EXPECT_GT(lo->second, 9'400);
  EXPECT_LT(hi->second, 10'600);
}

}  // namespace
}  // namespace morvane::orm
