#include "pkg/base64/base64.h"

#include <array>
#include <cstdint>

namespace morvane::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSkip = 0xFE;  // CR, LF
constexpr uint8_t kPad = 0xFD;   // '='

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  t['\r'] = kSkip;
  t['\n'] = kSkip;
  t['='] = kPad;
  return t;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

tl::unexpected<Error> Illegal(size_t at) {
  return Errorf("illegal base64 data at input byte {}", at);
}

}  // namespace

std::string Encode(std::string_view data) {
  std::string out;
  out.resize((data.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  size_t i = 0, o = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

Result<std::string> Decode(std::string_view text) {
  std::string out;
  out.resize(text.size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0, o = 0;
  // Fast path: whole quads of alphabet characters, no line breaks or padding.
  while (i + 4 <= n) {
    const uint8_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]],
                  d = kTable[in[i + 3]];
    if ((a | b | c | d) >= 64) break;
    const uint32_t v = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
    out[o++] = static_cast<char>(v >> 16);
    out[o++] = static_cast<char>((v >> 8) & 0xFF);
    out[o++] = static_cast<char>(v & 0xFF);
    i += 4;
  }
  // Slow path: the rest, with line breaks skipped and the padded final quad.
  uint8_t quad[4];
  size_t q = 0, pads = 0;
  for (; i < n; ++i) {
    const uint8_t v = kTable[in[i]];
    if (v == kSkip) continue;
    if (v == kInvalid) return Illegal(i);
    if (v == kPad) {
      if (q < 2) return Illegal(i);
      ++pads;
      quad[q++] = 0;
    } else {
      if (pads > 0) return Illegal(i);
      quad[q++] = v;
    }
    if (q == 4) {
      const uint32_t bits = (uint32_t{quad[0]} << 18) | (uint32_t{quad[1]} << 12) |
                            (uint32_t{quad[2]} << 6) | quad[3];
      out[o++] = static_cast<char>(bits >> 16);
      if (pads < 2) out[o++] = static_cast<char>((bits >> 8) & 0xFF);
      if (pads < 1) out[o++] = static_cast<char>(bits & 0xFF);
      q = 0;
      if (pads > 0) {
        // Nothing but line breaks may follow the padding.
        for (size_t k = i + 1; k < n; ++k) {
          if (kTable[in[k]] != kSkip) return Illegal(k);
        }
        break;
      }
    }
  }
  if (q != 0) return Illegal(n);
  out.resize(o);
  return out;
}

}  // namespace morvane::base64
