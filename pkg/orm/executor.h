// What runs statements: the database handle (a pooled connection per statement) or an open
// transaction (its one connection). Queries and writes take either.
#pragma once

#include <cstdint>
#include <span>

#include "pkg/errors/error.h"
#include "pkg/orm/column_value.h"
#include "pkg/orm/dialect.h"
#include "pkg/orm/statement.h"

namespace morvane::orm {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual Dialect dialect() const = 0;
  // Runs one statement (see Conn::Exec): rows read back, or rows changed.
  virtual Result<int64_t> Run(Statement stmt, std::span<const ColumnKind> outs,
                              const RowFn& on_row) = 0;
};

}  // namespace morvane::orm
