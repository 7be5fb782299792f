#include "pkg/pwstrength/strength.h"

#include <zxcvbn.h>

#include <cmath>
#include <string>

namespace morvane::pwstrength {

int ScoreOfEntropy(double bits) {
  // Compared as log2 of the guess counts, so that huge entropies never overflow.
  static const double kThresholds[] = {std::log2(1e3), std::log2(1e6), std::log2(1e8),
                                       std::log2(1e10)};
  int score = 0;
  for (double threshold : kThresholds) {
    if (bits < threshold) return score;
    ++score;
  }
  return score;
}

int Score(std::string_view password) {
  const std::string text(password);
  return ScoreOfEntropy(ZxcvbnMatch(text.c_str(), nullptr, nullptr));
}

}  // namespace morvane::pwstrength
