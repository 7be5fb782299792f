// Cryptographically random texts (signing keys, stream names).
//
// Thread-safe: OpenSSL's generator may be called from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace morvane::orm {

// The 62 characters the random texts are drawn from.
inline constexpr char kRandomAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

// n characters, each drawn uniformly from kRandomAlphabet by OpenSSL's RAND_bytes (bytes
// that would bias the choice are thrown away, so no character is more likely than another).
// Stops the program when the system has no random source, since nothing safe can go on then.
std::string GenerateRandomString(size_t n);

}  // namespace morvane::orm
