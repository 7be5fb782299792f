/*
 * Pins the score boundaries from both sides and rates sample passwords through the estimator.
 */
#include "pkg/pwstrength/strength.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvane::pwstrength {
namespace {

TEST(PasswordStrength, EntropyBecomesScoreAtGuessCountThresholds) {
  const struct {
    double guesses;
    int score;
  } cases[] = {
      {1, 0},   {999, 0}, {1e3, 1}, {999999, 1}, {1e6, 2},
      {9e7, 2}, {1e8, 3}, {9e9, 3}, {1e10, 4},   {1e80, 4},
  };
  // A count equal to a threshold takes the higher score: 999 gives 0, 1e3 gives 1.
  for (const auto& c : cases) EXPECT_EQ(ScoreOfEntropy(std::log2(c.guesses)), c.score) << c.guesses;
}

TEST(PasswordStrength, RatesCommonAndRandomPasswords) {
  EXPECT_EQ(Score("password"), 0);
  EXPECT_EQ(Score("bluehorse77"), 2);
  // Length alone does not decide: these six characters outscore the eleven above.
  EXPECT_EQ(Score("kx7Qp2"), 4);
  // What the console sends: the SHA-256 hex of the typed text.
  EXPECT_EQ(Score("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), 4);
}

}  // namespace
}  // namespace morvane::pwstrength
