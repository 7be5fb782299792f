// A strict JSON syntax check that says exactly where and how a text fails.
//
// The decoder reads with simdjson, which is fast but lazy (values it skips are not fully
// checked) and reports faults without a position. This scanner is the reference: it checks a
// whole text against the JSON grammar (RFC 8259, UTF-8 inside strings, nesting at most
// kMaxDepth) and tells an empty text, a text that ended early and a syntax error at a byte
// position apart. It runs on small skipped values and on the error path only. Pure functions;
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::json {

inline constexpr size_t kMaxDepth = 1024;

enum class ScanStatus {
  kValid,          // exactly one JSON value, with optional white space around it
  kEmpty,          // nothing but white space
  kUnexpectedEnd,  // a proper prefix of some JSON text
  kSyntax,         // a byte that no JSON text could have at that place
};

struct ScanResult {
  ScanStatus status = ScanStatus::kValid;
  size_t offset = 0;    // kSyntax: 1-based position of the byte at fault
  std::string message;  // kSyntax: what was wrong, e.g. "invalid character 'x' ..."
};

ScanResult Scan(std::string_view text);

// True when `token` is exactly one JSON number (no white space around it).
bool IsNumberToken(std::string_view token);

}  // namespace morvane::json
