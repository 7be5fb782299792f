/*
 * Converts between nanosecond counts and texts such as "1h30m0s". Parsing consumes the text from
 * the left, term by term, adding number times unit into an unsigned total, and applies the sign at
 * the end. Formatting fills a buffer from its end towards its start, so the smallest unit is
 * written first and no length has to be known beforehand.
 */
#include "pkg/timeutil/duration.h"

#include <cstdint>
#include <limits>

namespace morvane::timeutil {
namespace {

struct Unit {
  std::string_view name;
  uint64_t ns;
};

// Microseconds have three spellings, since two different Unicode characters look like the prefix.
constexpr Unit kUnits[] = {
    {"ns", 1},           {"us", 1000},      {"\xC2\xB5s", 1000},  // U+00B5 micro sign
    {"\xCE\xBCs", 1000},                                          // U+03BC Greek mu
    {"ms", 1000000},     {"s", 1000000000}, {"m", 60ull * 1000000000}, {"h", 3600ull * 1000000000},
};

tl::unexpected<Error> Invalid(std::string_view text) {
  return Errorf("time: invalid duration \"{}\"", text);
}

// Consumes leading digits of s into x; false on overflow.
bool LeadingInt(std::string_view& s, uint64_t& x) {
  size_t i = 0;
  x = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Checked before multiplying, so that x * 10 + 9 cannot wrap around; the check after it then
    // sets the exact limit of 2^63.
    if (x > (std::numeric_limits<uint64_t>::max() >> 1) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > (1ull << 63)) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Consumes leading digits as a fraction; returns value and scale (10^digits kept).
void LeadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  size_t i = 0;
  x = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Digits beyond what x can hold are still consumed, or they would be taken for the start of a
    // unit; they change neither x nor scale.
    if (overflow) continue;
    if (x > (std::numeric_limits<int64_t>::max() - 9) / 10) {
      overflow = true;
      continue;
    }
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

Result<Nanoseconds> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Nanoseconds(0);
  if (s.empty()) return Invalid(text);
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return Invalid(text);
    uint64_t v = 0, f = 0;
    double scale = 1;
    const size_t before = s.size();
    if (!LeadingInt(s, v)) return Invalid(text);
    const bool pre = s.size() != before;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t b = s.size();
      LeadingFraction(s, f, scale);
      post = s.size() != b;
    }
    // Digits may be missing on one side of the point, as in "1.s" or ".5s", but not on both.
    if (!pre && !post) return Invalid(text);
    // The unit runs up to the next digit or point, so "1h30m" splits into two terms without a
    // separator.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) return Errorf("time: missing unit in duration \"{}\"", text);
    const std::string_view unit_name = s.substr(0, u);
    s.remove_prefix(u);
    const Unit* unit = nullptr;
    for (const auto& candidate : kUnits) {
      if (candidate.name == unit_name) unit = &candidate;
    }
    if (unit == nullptr) {
      return Errorf("time: unknown unit \"{}\" in duration \"{}\"", unit_name, text);
    }
    // Dividing the limit by the unit tests the product without computing it, as the multiplication
    // itself could wrap.
    if (v > (1ull << 63) / unit->ns) return Invalid(text);
    v *= unit->ns;
    if (f > 0) {
      // For "1.5h", f is 5 and scale is 10, which adds 5 * 360000000000 ns, half an hour.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit->ns) / scale));
      if (v > (1ull << 63)) return Invalid(text);
    }
    total += v;
    if (total > (1ull << 63)) return Invalid(text);
  }
  if (neg) return Nanoseconds(-static_cast<int64_t>(total));
  // The checks above let 2^63 through, one more than a positive int64_t can hold.
  if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Invalid(text);
  return Nanoseconds(static_cast<int64_t>(total));
}

namespace {

// Writes v / 10^prec with trailing zeros of the fraction dropped, right to left into buf.
size_t FormatFraction(char* buf, size_t w, uint64_t v, int prec, uint64_t& out) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = v % 10;
    // Turns true at the first non-zero digit from the right and stays so, which keeps inner zeros:
    // 1050 with prec 3 writes ".05" and leaves 1 in out.
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  out = v;
  return w;
}

size_t FormatInt(char* buf, size_t w, uint64_t v) {
  // The loop below would write nothing for zero.
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::string FormatDuration(Nanoseconds d) {
  char buf[32];
  size_t w = sizeof buf;
  const int64_t n = d.count();
  // Negating the smallest int64_t directly would overflow; adding 1 before and after the negation
  // avoids that.
  uint64_t u = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  const bool neg = n < 0;
  // Below one second the unit shrinks so that the whole part is not zero: 1500000 ns becomes
  // "1.5ms".
  if (u < 1000000000ull) {
    int prec = 0;
    w--;
    buf[w] = 's';
    w--;
    if (u == 0) return "0s";
    if (u < 1000ull) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000ull) {
      prec = 3;
      // "µs" takes two bytes; write it from the right.
      w--;
      buf[w] = '\xC2';
      buf[w + 1] = '\xB5';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = FormatFraction(buf, w, u, prec, u);
    w = FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // Each step leaves the next larger unit in u: 5400 s write "0", leaving 90 minutes, which
    // write "30" and leave 1 hour.
    w = FormatFraction(buf, w, u, 9, u);
    w = FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FormatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace morvane::timeutil
