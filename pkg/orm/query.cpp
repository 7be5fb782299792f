#include "pkg/orm/query.h"

#include <fmt/format.h>

namespace morvane::orm {

std::string ListValues(Dialect dialect) {
  return dialect == Dialect::kSqlite ? "SELECT value FROM json_each(?)"
                                     : "SELECT jsonb_array_elements_text(CAST(? AS jsonb))";
}

std::string JsonTextArray(const std::vector<std::string>& values) {
  // Only what JSON requires is escaped; every other byte goes as it is, so that a text that
  // is not valid UTF-8 still matches itself on SQLite (PostgreSQL holds no such text).
  std::string out = "[";
  for (const auto& v : values) {
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    for (const char c : v) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(c);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
      } else {
        out.push_back(c);
      }
    }
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

}  // namespace morvane::orm
