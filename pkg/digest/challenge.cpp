#include "pkg/digest/challenge.h"
#include "pkg/strutil/strutil.h"

#include <strings.h>

#include <utility>
#include <vector>

namespace morvane::digest {
namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7f &&
         std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) ==
             std::string_view::npos;
}

// One challenge of a header value: its scheme and its parameters in order.
struct RawChallenge {
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> params;
};

// Splits a header value into challenges (RFC 7235: 1#challenge, each an auth-scheme followed
// by a comma-separated list of name=value parameters). An element that is a token not
// followed by "=" starts the next challenge. A token68 credential ("Basic abc==") reads as an
// odd parameter of its own challenge, which is harmless since only Digest is used.
class ChallengeLexer {
 public:
  explicit ChallengeLexer(std::string_view text) : s_(text) {}

  bool Parse(std::vector<RawChallenge>& out) {
    for (;;) {
      while (pos_ < s_.size() && (IsWhite(s_[pos_]) || s_[pos_] == ',')) ++pos_;
      if (pos_ == s_.size()) return true;
      const size_t start = pos_;
      while (pos_ < s_.size() && IsTokenChar(s_[pos_])) ++pos_;
      if (pos_ == start) return false;
      std::string token(s_.substr(start, pos_ - start));
      SkipWhite();
      if (pos_ == s_.size() || s_[pos_] != '=') {
        out.push_back({std::move(token), {}});
        continue;
      }
      ++pos_;  // '='
      SkipWhite();
      std::string value;
      if (out.empty() || !ReadValue(value)) return false;
      SkipWhite();
      if (pos_ < s_.size() && s_[pos_] != ',') return false;
      out.back().params.emplace_back(std::move(token), std::move(value));
    }
  }

 private:
  void SkipWhite() {
    while (pos_ < s_.size() && IsWhite(s_[pos_])) ++pos_;
  }

  bool ReadValue(std::string& value) {
    if (pos_ < s_.size() && s_[pos_] == '"') {
      for (++pos_; pos_ < s_.size(); ++pos_) {
        char c = s_[pos_];
        if (c == '"') {
          ++pos_;
          return true;
        }
        if (c == '\\' && pos_ + 1 < s_.size()) c = s_[++pos_];
        value.push_back(c);
      }
      return false;  // no closing quote
    }
    // Unquoted: a token, read leniently up to the next separator (some servers leave Base64
    // nonces with '=' unquoted).
    const size_t start = pos_;
    while (pos_ < s_.size() && !IsWhite(s_[pos_]) && s_[pos_] != ',' && s_[pos_] != '"') ++pos_;
    value.assign(s_.substr(start, pos_ - start));
    return pos_ > start;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

std::string* FieldOf(Challenge& c, std::string_view name) {
  const std::pair<std::string_view, std::string Challenge::*> fields[] = {
      {"realm", &Challenge::realm}, {"domain", &Challenge::domain},
      {"nonce", &Challenge::nonce}, {"opaque", &Challenge::opaque},
      {"stale", &Challenge::stale}, {"algorithm", &Challenge::algorithm},
      {"qop", &Challenge::qop},
  };
  for (const auto& [field, member] : fields) {
    if (strutil::EqualFold(name, field)) return &(c.*member);
  }
  return nullptr;
}

}  // namespace

Result<Challenge> ParseChallenge(std::string_view header) {
  std::vector<RawChallenge> all;
  if (!ChallengeLexer(header).Parse(all)) return Unexpected(std::string(kErrChallengeBad));
  for (const auto& raw : all) {
    if (!strutil::EqualFold(raw.scheme, "Digest")) continue;
    Challenge c;
    bool has_realm = false, has_nonce = false;
    for (const auto& [name, value] : raw.params) {
      std::string* field = FieldOf(c, name);
      if (field == nullptr) continue;  // unknown parameters are skipped
      *field = value;                  // later duplicates win
      has_realm = has_realm || field == &c.realm;
      has_nonce = has_nonce || field == &c.nonce;
    }
    if (!has_realm || !has_nonce) break;
    return c;
  }
  return Unexpected(std::string(kErrChallengeBad));
}

std::string_view FindDigestChallenge(const server::HeaderList& headers) {
  std::string_view first;
  bool found = false;
  for (const auto& h : headers) {
    if (!strutil::EqualFold(h.name, "WWW-Authenticate")) continue;
    std::vector<RawChallenge> all;
    if (ChallengeLexer(h.value).Parse(all)) {
      for (const auto& raw : all) {
        if (strutil::EqualFold(raw.scheme, "Digest")) return h.value;
      }
    }
    if (!found) first = h.value, found = true;
  }
  return first;
}

}  // namespace morvane::digest
