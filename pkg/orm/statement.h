// One SQL statement with its bound values, and the builder that writes it.
//
// SQL text in this layer comes from code: table and column names from record descriptions,
// conditions from constants with "?" placeholders. Values are never written into the text;
// each "?" becomes a numbered placeholder (:p1, :p2, ...) bound to its value, which both
// databases' drivers accept.
//
// Plain value types; thread-compatible.
#pragma once

#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/orm/column_value.h"

namespace morvane::orm {

struct Statement {
  std::string sql;
  std::vector<ColumnValue> params;  // in placeholder order
  std::source_location where;       // the caller, shown in traces
  bool expect_row = false;          // no row read back is the not-found error
};

// Called for each row read back, with one value per requested output column.
using RowFn = std::function<Status(std::span<const ColumnValue>)>;

// "name" with inner quotes doubled: identifiers are always quoted, so reserved words such
// as desc or result are valid column names.
std::string QuoteIdent(std::string_view name);

// Appends SQL text and placeholders.
class SqlBuilder {
 public:
  SqlBuilder& Append(std::string_view text) {
    sql_ += text;
    return *this;
  }
  SqlBuilder& Ident(std::string_view name) {
    sql_ += QuoteIdent(name);
    return *this;
  }
  // Appends the next placeholder and binds value to it.
  SqlBuilder& Param(ColumnValue value);
  // Appends text whose "?" marks (outside quoted literals) become placeholders bound to
  // values in order. Fails when the counts differ.
  Status AppendWithArgs(std::string_view text, std::vector<ColumnValue> values);

  const std::string& sql() const { return sql_; }
  Statement Build(std::source_location where, bool expect_row = false) &&;

 private:
  std::string sql_;
  std::vector<ColumnValue> params_;
};

}  // namespace morvane::orm
