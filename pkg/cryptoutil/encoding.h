// Hexadecimal text, the MD5 digest text used by the digest authentication on both sides, and
// the SHA-256 digest text in which the console sends passwords.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::cryptoutil {

// Lower-case hexadecimal, two characters a byte.
std::string HexLower(std::string_view bytes);

// The MD5 digest of `text` as 32 lower-case hexadecimal characters.
std::string Md5Hex(std::string_view text);

// The SHA-256 digest of `text` as 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view text);

}  // namespace morvane::cryptoutil
