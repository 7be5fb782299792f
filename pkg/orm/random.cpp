#include "pkg/orm/random.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace morvane::orm {

std::string GenerateRandomString(size_t n) {
  constexpr unsigned kAlphabetSize = sizeof(kRandomAlphabet) - 1;  // 62
  // 248 = 4 * 62: bytes at or above it are rejected, the rest map evenly onto the alphabet.
  constexpr unsigned kLimit = 256 - 256 % kAlphabetSize;
  std::string out;
  out.reserve(n);
  std::array<unsigned char, 64> buf;
  while (out.size() < n) {
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
      std::fputs("random source unavailable\n", stderr);
      std::abort();
    }
    for (unsigned char b : buf) {
      if (b >= kLimit) continue;
      out.push_back(kRandomAlphabet[b % kAlphabetSize]);
      if (out.size() == n) break;
    }
  }
  return out;
}

}  // namespace morvane::orm
