// Parses arbitrary bytes as the parameters of a digest "Authorization" header.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "httpauth/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)morvane::httpauth::DigestAuthParams(input);
  (void)morvane::httpauth::ParsePairs(input);
  (void)morvane::httpauth::ParseList(input);
  return 0;
}
