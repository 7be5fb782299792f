// Standard Base64 (RFC 4648 alphabet, "=" padding).
//
// Decode is strict: only the standard alphabet, padding required to a multiple of four, no
// data after the padding; CR and LF anywhere in the text are skipped (wrapped content).
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::base64 {

std::string Encode(std::string_view data);

// Fails with "illegal base64 data at input byte N" (N counts the input's bytes).
Result<std::string> Decode(std::string_view text);

// Decode into memory of the caller's, which need not be initialised: `dst` must hold
// DecodeRoom(text) bytes (a little more than the result). Returns the bytes decoded; on
// failure, what `dst` holds is undefined.
size_t DecodeRoom(std::string_view text);
Result<size_t> DecodeInto(std::string_view text, char* dst);

}  // namespace morvane::base64
