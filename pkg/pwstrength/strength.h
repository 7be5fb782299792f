// Password strength on the common 0-to-4 scale, from the zxcvbn estimator.
//
// The estimator gives the entropy of the most likely way to guess the password; the score
// counts the guesses that entropy stands for: below 10^3 is 0, below 10^6 is 1, below 10^8 is
// 2, below 10^10 is 3, anything more is 4.
//
// Thread-safety: Score may be called from any thread (the estimator keeps no state between
// calls).
#pragma once

#include <string_view>

namespace morvane::pwstrength {

// The score of `password`, rated without extra dictionary words. A NUL byte ends the text the
// estimator sees.
int Score(std::string_view password);

// The score that `bits` of entropy stand for.
int ScoreOfEntropy(double bits);

}  // namespace morvane::pwstrength
