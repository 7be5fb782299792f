/*
 * Random keys come from the cryptographic source and MD5 text from cryptoutil; RandomKey has no
 * error result, so callers need no failure path.
 */
#include "httpauth/keys.h"

#include <cstdlib>

#include "pkg/base64/base64.h"
#include "pkg/cryptoutil/encoding.h"
#include "pkg/cryptoutil/random.h"
#include "pkg/logger/logger.h"

namespace morvane::httpauth {

std::string RandomKey() {
  auto bytes = cryptoutil::RandomBytes(12);
  if (!bytes) {
    logger::Default().Error("rand.Read() failed", {{"err", bytes.error()}});
    std::abort();
  }
  // 12 is a multiple of 3, so the 16 characters carry no "=" padding.
  return base64::Encode(*bytes);
}

std::string H(std::string_view text) { return cryptoutil::Md5Hex(text); }

}  // namespace morvane::httpauth
