/*
 * Hashing and comparing both check the password first and then run the same crypt_rn wrapper.
 * Hashing gives it a setting built from the cost and a fresh salt. Comparing gives it the whole
 * stored hash, whose front part is that setting, and then matches the two texts.
 */
#include "pkg/cryptoutil/bcrypt.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>

#include "pkg/cryptoutil/random.h"

namespace morvane::cryptoutil {
namespace {

// bcrypt's salt is 128 bits, written as 22 characters of six bits each.
constexpr size_t kSaltBytes = 16;

Status CheckPassword(std::string_view password) {
  if (password.size() > kBcryptMaxPassword) {
    return Errorf("bcrypt: password length exceeds {} bytes", kBcryptMaxPassword);
  }
  if (password.find('\0') != std::string_view::npos) {
    return Errorf("bcrypt: password holds a NUL byte");
  }
  return {};
}

// libcrypt picks the scheme from the prefix, so without this test a hash of another scheme could
// be accepted.
bool IsBcrypt(std::string_view hash) {
  return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

// crypt_rn of `password` with `setting` (a salt setting or a whole stored hash). The work
// area is about 32 KB, too large for a request thread's stack.
Result<std::string> Crypt(const std::string& password, const std::string& setting) {
  // make_unique zeroes the work area, and each call owns its own.
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  // libcrypt reports failure by nullptr or by a text starting with '*', which must not pass for a
  // hash.
  if (out == nullptr || out[0] == '*') return Errorf("bcrypt: libcrypt refused the setting");
  return std::string(out);
}

}  // namespace

Result<std::string> BcryptHash(std::string_view password, int cost) {
  if (auto st = CheckPassword(password); !st) return Unexpected(st.error());
  auto salt = RandomBytes(kSaltBytes);
  if (!salt) return Unexpected(salt.error());
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), salt->data(),
                       static_cast<int>(salt->size()), setting, sizeof(setting)) == nullptr) {
    return Errorf("bcrypt: invalid cost {}", cost);
  }
  return Crypt(std::string(password), setting);
}

Status BcryptCompare(std::string_view hash, std::string_view password) {
  if (!IsBcrypt(hash)) return Errorf("bcrypt: the stored hash is not a bcrypt hash");
  if (auto st = CheckPassword(password); !st) return st;
  auto computed = Crypt(std::string(password), std::string(hash));
  if (!computed) return Unexpected(computed.error());
  // The lengths must match first, because CRYPTO_memcmp reads hash.size() bytes from both texts.
  if (computed->size() != hash.size() ||
      CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) != 0) {
    return Errorf("bcrypt: hashedPassword is not the hash of the given password");
  }
  return {};
}

}  // namespace morvane::cryptoutil
