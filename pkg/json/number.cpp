/*
 * Appends numbers as JSON text through std::to_chars, which ignores the locale and picks the
 * shortest digits that read back unchanged.
 */
#include "pkg/json/number.h"

#include <charconv>
#include <cmath>

namespace morvane::json {

void AppendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buf[64];
  const double magnitude = std::fabs(value);
  // Zero is tested apart because it lies below 1e-6 yet must be written plainly.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    // "1e-07" -> "1e-7": a one-digit exponent needs no leading zero.
    const size_t n = end - buf;
    // An exponent such as "e-10" has no leading zero and stays whole.
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      --end;
    }
    out.append(buf, end);
    return;
  }
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr);
}

void AppendInt(std::string& out, int64_t value) {
  // The longest value, the int64_t minimum, takes 20 characters.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void AppendUint(std::string& out, uint64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace morvane::json
