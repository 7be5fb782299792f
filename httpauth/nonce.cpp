/*
 * Seal and Open are the two halves of one byte layout: time in bytes 0-7, random part in 8-15, MAC
 * in 16-29. Both obtain the MAC through Mac over the first 16 bytes, so a change to the layout has
 * to be made in both. The key is filled once by the constructor and only read afterwards, which
 * lets both run without a lock.
 */
#include "httpauth/nonce.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <cstring>
#include <span>

#include "pkg/base64/base64.h"
#include "pkg/cryptoutil/random.h"
#include "pkg/logger/logger.h"

namespace morvane::httpauth {
namespace {

constexpr size_t kIDSize = 16;  // issue time and random part
// The 16 bytes of id and 14 of MAC make 30, a multiple of 3, so the Base64 text is 40 characters
// without padding, the length Open tests.
constexpr size_t kNonceSize = 30;

void PutBigEndian(uint64_t v, char* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<char>(v & 0xff);
    v >>= 8;
  }
}

uint64_t GetBigEndian(const char* in) {
  uint64_t v = 0;
  // Without the cast a byte such as 0xff could be sign-extended where char is signed, and the OR
  // would then set all higher bits.
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

void FillOrDie(std::span<unsigned char> out) {
  if (auto st = cryptoutil::FillRandom(out); !st) {
    logger::Default().Error("rand.Read() failed", {{"err", st.error()}});
    std::abort();
  }
}

}  // namespace

NonceSealer::NonceSealer() { FillOrDie(key_); }

std::array<unsigned char, NonceSealer::kMacSize> NonceSealer::Mac(std::string_view id_bytes) const {
  unsigned char full[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
           reinterpret_cast<const unsigned char*>(id_bytes.data()), id_bytes.size(), full,
           &size) == nullptr ||
      size < kMacSize) {
    // Without a working HMAC no nonce can be checked; going on would accept forgeries.
    logger::Default().Error("HMAC-SHA-256 failed");
    std::abort();
  }
  std::array<unsigned char, kMacSize> mac;
  std::memcpy(mac.data(), full, kMacSize);
  return mac;
}

std::string NonceSealer::Seal(int64_t now) const {
  std::array<unsigned char, 8> random;
  FillOrDie(random);
  std::string bytes(kNonceSize, '\0');
  PutBigEndian(static_cast<uint64_t>(now), bytes.data());
  std::memcpy(bytes.data() + 8, random.data(), random.size());
  // Time and random part must both be in place by now, since the MAC covers them.
  const auto mac = Mac(std::string_view(bytes.data(), kIDSize));
  std::memcpy(bytes.data() + kIDSize, mac.data(), mac.size());
  return base64::Encode(bytes);
}

std::optional<NonceID> NonceSealer::Open(std::string_view nonce) const {
  // The exact length first: Decode also skips line breaks, which no nonce of ours holds.
  if (nonce.size() != 40) return std::nullopt;
  auto bytes = base64::Decode(nonce);
  if (!bytes || bytes->size() != kNonceSize) return std::nullopt;
  const auto mac = Mac(std::string_view(bytes->data(), kIDSize));
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so the response time
  // does not tell how many MAC bytes matched.
  if (CRYPTO_memcmp(mac.data(), bytes->data() + kIDSize, kMacSize) != 0) return std::nullopt;
  return NonceID{static_cast<int64_t>(GetBigEndian(bytes->data())),
                 GetBigEndian(bytes->data() + 8)};
}

}  // namespace morvane::httpauth
