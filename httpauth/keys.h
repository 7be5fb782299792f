// Random keys and the MD5 text of the digest authentication server.
//
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace morvane::httpauth {

// 12 bytes from the cryptographic random source as standard Base64 (16 characters): the
// opaque value. A failing random source stops the program after logging
// "rand.Read() failed": a server that cannot make unguessable values must not go on.
std::string RandomKey();

// The MD5 of `text` as 32 lower-case hexadecimal characters.
std::string H(std::string_view text);

}  // namespace morvane::httpauth
