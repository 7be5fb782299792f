// Cryptographically secure random bytes, numbers and texts (OpenSSL's RAND_bytes).
//
// Used wherever a value must not be guessable: nonces, captcha questions, client nonces,
// generated identifiers. Every function is thread-safe; OpenSSL 3 keeps its generators per
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::cryptoutil {

// Fills `out` with random bytes. Fails only when the random source does.
Status FillRandom(std::span<unsigned char> out);

// `n` random bytes.
Result<std::string> RandomBytes(size_t n);

// A uniformly distributed number in [0, bound); bound must be at least 1. Rejection sampling
// keeps the result free of modulo bias.
Result<uint32_t> RandomBelow(uint32_t bound);

// `n` characters drawn uniformly from `alphabet` (1 to 256 characters).
Result<std::string> RandomText(size_t n, std::string_view alphabet);

// The 62 characters of GenerateRandomString.
inline constexpr char kRandomAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

// n characters drawn uniformly from kRandomAlphabet, for signing keys and stream names.
// Aborts the program when the system has no random source, since nothing safe can go on then.
std::string GenerateRandomString(size_t n);

}  // namespace morvane::cryptoutil
