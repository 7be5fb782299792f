// Nonces that carry their own proof, so that a challenge costs the server no state.
//
// A nonce is the Base64 text (40 characters) of 30 bytes: the time it was issued (8 bytes),
// a random part (8 bytes) that keeps nonces of the same instant apart, and the first 14 bytes
// of an HMAC-SHA-256 of both under a key made when the sealer is built. Open tells from the
// nonce alone whether this sealer issued it and when; nobody without the key can make one,
// and a key made anew at each start voids the nonces of earlier processes.
//
// Thread-safety: immutable after construction; any thread may call Seal and Open.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::httpauth {

// What a nonce names: its issue time (nanoseconds on the clock the caller used) and its
// random part, which together tell one nonce from every other.
struct NonceID {
  int64_t issued = 0;
  uint64_t random = 0;
  auto operator<=>(const NonceID&) const = default;
};

class NonceSealer {
 public:
  // A sealer with a fresh random key. A failing random source stops the program, as
  // RandomKey does: nonces anyone could forge must not be issued.
  NonceSealer();

  // A new nonce issued at `now` (nanoseconds).
  std::string Seal(int64_t now) const;

  // The issue time and random part of a nonce that this sealer made; nullopt for any other
  // text (another key, a changed byte, a wrong length).
  std::optional<NonceID> Open(std::string_view nonce) const;

 private:
  static constexpr size_t kMacSize = 14;
  std::array<unsigned char, kMacSize> Mac(std::string_view id_bytes) const;

  // Constant after construction.
  std::array<unsigned char, 32> key_{};
};

}  // namespace morvane::httpauth
