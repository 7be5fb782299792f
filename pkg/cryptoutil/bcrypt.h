// bcrypt password hashes through the system's libcrypt ("$2b$" hashes).
//
// BcryptHash makes a hash text such as "$2b$06$<22 salt characters><31 hash characters>" with a
// fresh random salt; BcryptCompare checks a password against a stored hash. bcrypt reads at most
// 72 bytes of a password and stops at a NUL byte, so both refuse such passwords instead of
// letting different passwords share one hash.
//
// Thread-safety: plain functions; each call uses its own work area, so any thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::cryptoutil {

// The longest password bcrypt takes into account.
inline constexpr size_t kBcryptMaxPassword = 72;

// The bcrypt hash of `password` at `cost` (4 to 31). Fails for a password longer than
// kBcryptMaxPassword bytes or holding a NUL byte, or when the random source or libcrypt fails.
Result<std::string> BcryptHash(std::string_view password, int cost);

// Succeeds when `hash` is a bcrypt hash ("$2a$", "$2b$" or "$2y$") of `password`; fails with a
// text saying why not (a mismatch, a hash that is not bcrypt, an unusable password). The
// comparison takes the same time wherever the texts differ.
Status BcryptCompare(std::string_view hash, std::string_view password);

}  // namespace morvane::cryptoutil
