/*
 * Derives snake_case column names in two passes, folding known initialisms into capitalized words
 * first because the second pass finds word boundaries only from neighbouring characters.
 */
#include <array>

#include "pkg/meta/record.h"

namespace morvane::meta {
namespace {

// Initialisms written as one word; at one position the first in this order wins.
constexpr std::array<std::string_view, 33> kInitialisms = {
    "API", "ASCII", "CPU", "CSS",  "DNS", "EOF", "GUID", "HTML", "HTTP", "HTTPS", "ID",
    "IP",  "JSON",  "LHS", "QPS",  "RAM", "RHS", "RPC",  "SLA",  "SMTP", "SSH",   "TLS",
    "TTL", "UID",   "UI",  "UUID", "URI", "URL", "UTF8", "VM",   "XML",  "XSRF",  "XSS",
};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "DeviceID" -> "DeviceId": each initialism keeps its first capital only.
std::string FoldInitialisms(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    bool matched = false;
    for (std::string_view word : kInitialisms) {
      // The match is case-sensitive and may start mid-word; near the end of the name substr
      // returns a shorter piece, which cannot equal the word.
      if (name.substr(i, word.size()) == word) {
        out.push_back(word[0]);
        for (char c : word.substr(1)) {
          out.push_back(IsUpper(c) ? static_cast<char>(c + 32) : c);
        }
        i += word.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(name[i++]);
  }
  return out;
}

}  // namespace

std::string ColumnName(std::string_view member_name) {
  if (member_name.empty()) return {};
  const std::string v = FoldInitialisms(member_name);
  std::string out;
  out.reserve(v.size() + 4);
  bool last_upper = false;
  bool cur_upper = IsUpper(v[0]);
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    const bool next_upper = IsUpper(v[i + 1]);
    const bool next_digit = IsDigit(v[i + 1]);
    if (cur_upper) {
      if (!(last_upper && (next_upper || next_digit)) && i > 0 && v[i - 1] != '_' &&
          v[i + 1] != '_') {
        out.push_back('_');
      }
      out.push_back(static_cast<char>(v[i] + 32));
    } else {
      out.push_back(v[i]);
    }
    last_upper = cur_upper;
    cur_upper = next_upper;
  }
  const char last = v.back();
  if (cur_upper) {
    // The last character has no successor, so only the one before it decides: PlanB gives plan_b.
    if (!last_upper && v.size() > 1) out.push_back('_');
    out.push_back(static_cast<char>(last + 32));
  } else {
    out.push_back(last);
  }
  return out;
}

}  // namespace morvane::meta
