/*
 * Turns bytes into hexadecimal text; the two digest functions hash through OpenSSL's EVP_Digest
 * and pass the raw digest to HexLower.
 */
#include "pkg/cryptoutil/encoding.h"

#include <openssl/evp.h>

namespace morvane::cryptoutil {

std::string HexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that b >> 4 stays within 0 to 15: 0xff gives "ff", where a negative char would
  // index before kDigits.
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  return HexLower({reinterpret_cast<const char*>(digest), size});
}

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return HexLower({reinterpret_cast<const char*>(digest), size});
}

}  // namespace morvane::cryptoutil
