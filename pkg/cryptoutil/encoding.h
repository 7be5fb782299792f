// Byte encodings and the MD5 digest text used by the digest authentication on both sides and
// by the captcha's data URI.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::cryptoutil {

// Standard Base64 (RFC 4648 alphabet with '+' and '/', padded with '=').
std::string Base64Encode(std::string_view bytes);

// Decodes standard padded Base64; nullopt when the text is not valid Base64.
std::optional<std::string> Base64Decode(std::string_view text);

// Lower-case hexadecimal, two characters a byte.
std::string HexLower(std::string_view bytes);

// The MD5 digest of `text` as 32 lower-case hexadecimal characters.
std::string Md5Hex(std::string_view text);

}  // namespace morvane::cryptoutil
