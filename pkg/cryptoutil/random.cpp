/*
 * All randomness here comes from FillRandom, which the other functions call directly or through
 * one another. The draws from a range or an alphabet discard raw values above the largest usable
 * multiple of its size, then take the remainder. Failures travel up as errors until
 * GenerateRandomString, which aborts instead.
 */
#include "pkg/cryptoutil/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace morvane::cryptoutil {

Status FillRandom(std::span<unsigned char> out) {
  // RAND_bytes takes an int length; large requests go in pieces.
  constexpr size_t kMaxChunk = 1 << 20;
  // An empty span skips the loop and succeeds.
  for (size_t done = 0; done < out.size();) {
    const size_t n = std::min(kMaxChunk, out.size() - done);
    if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) {
      return Errorf("random source failed: {}", ERR_error_string(ERR_get_error(), nullptr));
    }
    done += n;
  }
  return {};
}

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  auto status = FillRandom({reinterpret_cast<unsigned char*>(out.data()), out.size()});
  if (!status) return Unexpected(status.error());
  return out;
}

Result<uint32_t> RandomBelow(uint32_t bound) {
  if (bound == 0) return Errorf("random bound must be at least 1");
  // Values at or above `limit` would make the low results more likely; draw again.
  constexpr uint64_t kRange = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;
  // For bound 7, 2^32 % 7 is 4, so the top four values are redrawn. A power of two gives a limit
  // of 2^32 itself, which needs 64 bits.
  const uint64_t limit = kRange - kRange % bound;
  for (;;) {
    unsigned char raw[4];
    auto status = FillRandom(raw);
    if (!status) return Unexpected(status.error());
    const uint64_t v =
        uint64_t{raw[0]} | uint64_t{raw[1]} << 8 | uint64_t{raw[2]} << 16 | uint64_t{raw[3]} << 24;
    if (v < limit) return static_cast<uint32_t>(v % bound);
  }
}

Result<std::string> RandomText(size_t n, std::string_view alphabet) {
  if (alphabet.empty() || alphabet.size() > 256) {
    return Errorf("random alphabet must hold 1 to 256 characters");
  }
  // One random byte per character, rejecting bytes that would bias the draw.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string out;
  out.reserve(n);
  // The 16 spare bytes make up for rejected ones; if they run out, the loop fills the pool again.
  std::vector<unsigned char> pool(n + 16);
  while (out.size() < n) {
    auto status = FillRandom(pool);
    if (!status) return Unexpected(status.error());
    for (unsigned char b : pool) {
      if (out.size() == n) break;
      // With 62 characters the limit is 248, so bytes 248 to 255 are dropped and each character
      // keeps four byte values.
      if (b < limit) out.push_back(alphabet[b % alphabet.size()]);
    }
  }
  return out;
}

std::string GenerateRandomString(size_t n) {
  // The - 1 leaves out the literal's closing NUL, which would otherwise be drawn as a 63rd
  // character.
  auto text = RandomText(n, std::string_view(kRandomAlphabet, sizeof(kRandomAlphabet) - 1));
  if (!text) {
    std::fputs("random source unavailable\n", stderr);
    std::abort();
  }
  return *std::move(text);
}

}  // namespace morvane::cryptoutil
