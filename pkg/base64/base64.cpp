#include "pkg/base64/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// Each character's six bits, already shifted to their place in a quad's 24 bits; anything
// outside the alphabet (line breaks and padding too) carries kBadBit in all four tables, so
// one test finds it in a whole quad.
constexpr uint32_t kBadBit = 1u << 24;

template <int Shift>
constexpr std::array<uint32_t, 256> MakeShifted() {
  std::array<uint32_t, 256> t{};
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t v = kTable[c];
    t[c] = v < 64 ? uint32_t{v} << Shift : kBadBit;
  }
  return t;
}

constexpr auto kShifted0 = MakeShifted<18>();
constexpr auto kShifted1 = MakeShifted<12>();
constexpr auto kShifted2 = MakeShifted<6>();
constexpr auto kShifted3 = MakeShifted<0>();

// Writes the 24 bits of `v` as three bytes, most significant first, and one byte after them.
inline void Store24(char* dst, uint32_t v) {
  const uint32_t bytes = __builtin_bswap32(v << 8);
  std::memcpy(dst, &bytes, 4);
}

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

size_t DecodeRoom(std::string_view text) { return text.size() / 4 * 3 + 3; }

Result<size_t> DecodeInto(std::string_view text, char* dst) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0, o = 0;
  // Fast path: whole quads of alphabet characters, no line breaks or padding. Each quad's 24
  // bits are stored as four bytes (the last one overwritten by the next quad, and within the
  // slack of DecodeRoom), eight characters a turn.
  while (i + 8 <= n) {
    const uint32_t a =
        kShifted0[in[i]] | kShifted1[in[i + 1]] | kShifted2[in[i + 2]] | kShifted3[in[i + 3]];
    const uint32_t b =
        kShifted0[in[i + 4]] | kShifted1[in[i + 5]] | kShifted2[in[i + 6]] | kShifted3[in[i + 7]];
    if ((a | b) & kBadBit) break;
    Store24(dst + o, a);
    Store24(dst + o + 3, b);
    o += 6;
    i += 8;
  }
  while (i + 4 <= n) {
    const uint32_t a =
        kShifted0[in[i]] | kShifted1[in[i + 1]] | kShifted2[in[i + 2]] | kShifted3[in[i + 3]];
    if (a & kBadBit) break;
    Store24(dst + o, a);
    o += 3;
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
      dst[o++] = static_cast<char>(bits >> 16);
      if (pads < 2) dst[o++] = static_cast<char>((bits >> 8) & 0xFF);
      if (pads < 1) dst[o++] = static_cast<char>(bits & 0xFF);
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
  return o;
}

Result<std::string> Decode(std::string_view text) {
  std::string out;
  out.resize(DecodeRoom(text));
  auto n = DecodeInto(text, out.data());
  if (!n) return Unexpected(n.error());
  out.resize(*n);
  return out;
}

}  // namespace morvane::base64
