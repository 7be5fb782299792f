/*
 * Checks JSON text strictly in one forward pass, building no values, and reports whether it is
 * valid, empty, cut short or wrong at a given byte. `Scan` runs a fresh `Scanner` whose `Document`
 * loop handles the structure and hands keys and scalars to helpers that advance the shared `pos_`.
 * A helper that fails has already stored the verdict in `result_` through `End` or `Fault`, so its
 * callers only pass `false` upwards. `IsNumberToken` applies the same number grammar to a
 * standalone token.
 */
#include "pkg/json/scan.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace morvane::json {
namespace {

// kEnd means the text stopped inside a token, kBad that a byte there cannot continue it; the two
// lead to different statuses.
enum class Step { kOk, kEnd, kBad };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Advances pos over one number; kBad leaves pos at the byte at fault.
Step ScanNumber(std::string_view s, size_t& pos) {
  auto digits = [&] {
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
  };
  // The first byte is read unchecked, so callers must pass pos < s.size().
  if (s[pos] == '-') ++pos;
  if (pos >= s.size()) return Step::kEnd;
  // A leading zero stands alone: for "01" the scan succeeds after "0" and leaves "1" for the
  // caller to reject.
  if (s[pos] == '0') {
    ++pos;
  } else if (IsDigit(s[pos])) {
    digits();
  } else {
    return Step::kBad;
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    if (pos >= s.size()) return Step::kEnd;
    if (!IsDigit(s[pos])) return Step::kBad;
    digits();
  }
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    if (pos >= s.size()) return Step::kEnd;
    if (!IsDigit(s[pos])) return Step::kBad;
    digits();
  }
  return Step::kOk;
}

// Keeps error texts printable: a newline becomes '\x0a', and a non-ASCII character shows only the
// one byte at fault.
std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  const auto u = static_cast<uint8_t>(c);
  if (u >= 0x20 && u < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", u);
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  ScanResult Run() {
    SkipSpace();
    // Blank text gets its own status here; past this point, running out of input is
    // kUnexpectedEnd.
    if (AtEnd()) return {ScanStatus::kEmpty, 0, {}};
    if (!Document()) return result_;
    return {ScanStatus::kValid, 0, {}};
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }
  bool End() {
    result_ = {ScanStatus::kUnexpectedEnd, 0, "unexpected end of JSON input"};
    return false;
  }
  // Reads s_[pos_], so pos_ must be in range; running out of text goes to End instead. The
  // reported offset counts from 1.
  bool Fault(std::string_view context) {
    result_ = {ScanStatus::kSyntax, pos_ + 1,
               fmt::format("invalid character {} {}", QuoteChar(s_[pos_]), context)};
    return false;
  }
  bool Fault(Step step, std::string_view context) {
    return step == Step::kEnd ? End() : Fault(context);
  }

  // The whole text: one value, then only white space. Containers are tracked on an explicit
  // stack so that deep nesting cannot exhaust the thread's stack.
  bool Document() {
    // Holds the opening bracket of each unclosed container, which decides what closes it and
    // whether a comma must be followed by a key.
    std::vector<char> open;
    bool want_value = true;
    while (true) {
      SkipSpace();
      if (want_value) {
        if (AtEnd()) return End();
        const char c = s_[pos_];
        if (c == '{' || c == '[') {
          // Tested before the push, so exactly kMaxDepth open containers are accepted and the next
          // bracket is the fault.
          if (open.size() >= kMaxDepth) return Fault("exceeding the maximum nesting depth");
          open.push_back(c);
          ++pos_;
          SkipSpace();
          if (AtEnd()) return End();
          // Only an empty container may close here. After a comma a value or key is required, so
          // "[1,]" fails at the bracket.
          if (s_[pos_] == (c == '{' ? '}' : ']')) {
            ++pos_;
            open.pop_back();
            want_value = false;
          } else if (c == '{' && !Key()) {
            return false;
          }
          continue;
        }
        if (!Scalar()) return false;
        want_value = false;
        continue;
      }
      // The root is complete and white space is skipped, so a leftover byte is a fault: "1 2"
      // fails at offset 3.
      if (open.empty()) return AtEnd() || Fault("after top-level value");
      if (AtEnd()) return End();
      const char c = s_[pos_];
      const bool in_object = open.back() == '{';
      if (c == ',') {
        ++pos_;
        if (in_object) {
          SkipSpace();
          if (AtEnd()) return End();
          if (!Key()) return false;
        }
        want_value = true;
      } else if (c == (in_object ? '}' : ']')) {
        ++pos_;
        open.pop_back();
      } else {
        return Fault(in_object ? "after object key:value pair" : "after array element");
      }
    }
  }

  // A key string and its colon; pos_ is at the key's first byte.
  bool Key() {
    if (s_[pos_] != '"') return Fault("looking for beginning of object key string");
    if (!String()) return false;
    SkipSpace();
    if (AtEnd()) return End();
    if (s_[pos_] != ':') return Fault("after object key");
    ++pos_;
    return true;
  }

  bool Scalar() {
    switch (s_[pos_]) {
      case '"':
        return String();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        break;
    }
    if (s_[pos_] != '-' && !IsDigit(s_[pos_])) return Fault("looking for beginning of value");
    const Step step = ScanNumber(s_, pos_);
    return step == Step::kOk || Fault(step, "in numeric literal");
  }

  // Stops once the word matches; in "truex" the "x" is left for Document to refuse.
  bool Literal(std::string_view word) {
    for (char want : word) {
      if (AtEnd()) return End();
      if (s_[pos_] != want) {
        return Fault(fmt::format("in literal {} (expecting {})", word, QuoteChar(want)));
      }
      ++pos_;
    }
    return true;
  }

  bool String() {
    ++pos_;  // opening quote
    while (true) {
      if (AtEnd()) return End();
      const auto c = static_cast<uint8_t>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!Escape()) return false;
      } else if (c < 0x20) {
        // Raw control bytes, such as a literal tab or newline, must be written as escapes.
        return Fault("in string literal");
      } else if (c < 0x80) {
        ++pos_;
      } else if (!Utf8()) {
        return false;
      }
    }
  }

  bool Escape() {
    ++pos_;
    if (AtEnd()) return End();
    const char e = s_[pos_];
    if (e == 'u') {
      ++pos_;
      // Only four hex digits are required; surrogate halves are not matched into pairs.
      for (int i = 0; i < 4; ++i, ++pos_) {
        if (AtEnd()) return End();
        if (!IsHex(s_[pos_])) return Fault("in \\u hexadecimal character escape");
      }
      return true;
    }
    if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return Fault("in string escape code");
    }
    ++pos_;
    return true;
  }

  // One multi-byte UTF-8 sequence starting at pos_.
  bool Utf8() {
    // pos_ stays on the lead byte until the sequence is accepted, so a fault names that byte even
    // when a later one is wrong.
    const size_t start = pos_;
    const auto lead = static_cast<uint8_t>(s_[start]);
    size_t n;
    uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4, min = 0x10000;
    } else {
      return Fault("(invalid UTF-8) in string literal");
    }
    // The shift keeps just the lead's payload bits: 0x1F, 0x0F or 0x07 for n = 2, 3 or 4. E2 82 AC
    // gives 2, then 0x82, then 0x20AC.
    uint32_t cp = lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if (start + k >= s_.size()) return End();
      const auto cc = static_cast<uint8_t>(s_[start + k]);
      if ((cc & 0xC0) != 0x80) return Fault("(invalid UTF-8) in string literal");
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses what the lead byte alone cannot rule out: overlong forms (E0 80 80 gives 0),
    // surrogates (ED A0 80 gives 0xD800) and values past Unicode's end (F4 90 80 80 gives
    // 0x110000).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return Fault("(invalid UTF-8) in string literal");
    }
    pos_ += n;
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  ScanResult result_;
};

}  // namespace

ScanResult Scan(std::string_view text) { return Scanner(text).Run(); }

// The whole token must be used up, so "80" passes while "80 ", "01" and "1." do not. The empty
// check protects ScanNumber's unchecked first read.
bool IsNumberToken(std::string_view token) {
  if (token.empty()) return false;
  size_t pos = 0;
  return ScanNumber(token, pos) == Step::kOk && pos == token.size();
}

}  // namespace morvane::json
