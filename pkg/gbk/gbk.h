// Conversion between UTF-8 and GBK, the character set of the device list files that common
// spreadsheet programs of our users read and write.
//
// Both directions go through glibc's iconv, one conversion descriptor per call, so the
// functions are safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::gbk {

// The GBK bytes of the UTF-8 text. Fails on the first character that GBK cannot represent
// (or on bytes that are not UTF-8), naming that character.
Result<std::string> Encode(std::string_view utf8);

// The GBK bytes of the UTF-8 text, each character that GBK cannot represent (and each
// sequence of bytes that is not UTF-8) written as "?", and how many were.
struct Lossy {
  std::string bytes;
  size_t replaced = 0;
};
// Fails only when the system has no GBK conversion.
Result<Lossy> EncodeReplacing(std::string_view utf8);

// The UTF-8 text of the GBK bytes. A byte sequence that is not GBK becomes U+FFFD and decoding
// goes on with the next byte, so any input decodes.
std::string Decode(std::string_view gbk);

}  // namespace morvane::gbk
