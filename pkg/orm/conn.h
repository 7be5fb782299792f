// One open database connection: runs statements, keeps them prepared, traces them.
//
// A connection prepares each distinct statement once and runs it again with new values;
// SQLite connections run in WAL mode with synchronous=NORMAL and a busy time-out. Errors come
// back as values classified by errors.h; their texts are the database's message without the
// bound values (SOCI adds those to its exception texts, and they may hold passwords).
// A connection opened for reading refuses every write, and with a statement time-out stops a
// statement that runs longer (SQLite: a progress handler that interrupts it; PostgreSQL: the
// server's statement_timeout), which then fails with ErrorCode::kTimeout.
//
// Thread-safety: not thread-safe; one thread at a time uses a connection (the pool hands each
// to one user).
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/orm/column_value.h"
#include "pkg/orm/dialect.h"
#include "pkg/orm/statement.h"
#include "pkg/orm/trace.h"

namespace morvane::orm {

inline constexpr std::chrono::milliseconds kSqliteBusyTimeout{5000};

// What a connection is for.
struct ConnOptions {
  bool read_only = false;  // every write fails
  // Above 0: a statement that runs longer is stopped and fails with ErrorCode::kTimeout.
  std::chrono::milliseconds statement_timeout{0};
};

class Conn {
 public:
  // Connects. `target` is the SQLite file path or the PostgreSQL connection text. The tracer
  // must outlive the connection.
  static Result<std::unique_ptr<Conn>> Open(Dialect dialect, const std::string& target,
                                            const Tracer& tracer, ConnOptions options = {});
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Runs the statement. `outs` gives the kind of each column the statement reads back;
  // on_row receives each row. Returns the number of rows read back, or for a statement that
  // reads none the number of rows it changed.
  Result<int64_t> Exec(Statement stmt, std::span<const ColumnKind> outs, const RowFn& on_row);

  // True once the connection to the server was lost; the pool then throws it away.
  bool broken() const;
  Dialect dialect() const { return dialect_; }

 private:
  struct Impl;
  Conn(Dialect dialect, const Tracer& tracer, std::unique_ptr<Impl> impl);

  const Dialect dialect_;
  const Tracer& tracer_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvane::orm
