// The two databases the layer speaks to, and the few places where their SQL differs.
#pragma once

#include <string_view>

namespace morvane::orm {

enum class Dialect {
  kSqlite,    // one file, one connection, declared types only
  kPostgres,  // a server, a pool of connections, native jsonb / text[] / timestamptz
};

constexpr std::string_view DialectName(Dialect d) {
  return d == Dialect::kSqlite ? "sqlite" : "postgres";
}

}  // namespace morvane::orm
