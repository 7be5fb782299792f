// Standard Base64 (RFC 4648 alphabet, "=" padding).
//
// Decode is strict: only the standard alphabet, padding required to a multiple of four, no
// data after the padding; CR and LF anywhere in the text are skipped (wrapped content).
// Stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::base64 {

std::string Encode(std::string_view data);

// Fails with "illegal base64 data at input byte N" (N counts the input's bytes).
Result<std::string> Decode(std::string_view text);

}  // namespace morvane::base64
