// Table creation and upgrade from record descriptions.
//
// AutoMigrate<A, B>(db) creates each record's table when it is missing (CREATE TABLE IF NOT
// EXISTS, columns in declared order), adds the columns an existing table lacks (ALTER TABLE
// ADD COLUMN; columns are never dropped or changed), creates missing indexes (CREATE INDEX IF
// NOT EXISTS; fields sharing an index name form one index, a field's IndexWith columns follow
// it in that index, "{table}" in a name becomes the table name; Unique fields get a unique
// index; a record's kIndexes (model.h) are created the same way) and, on PostgreSQL, sets
// column comments.
// Column types come from the field's C++ type (column_value.h) unless its sql_type says
// otherwise; an auto-increment primary key is a database-assigned integer ("integer PRIMARY
// KEY AUTOINCREMENT" on SQLite, so ids are never reused; bigserial on PostgreSQL).
//
// Thread-safety: as the executor it runs on; meant for start-up.
#pragma once

#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/meta/record.h"
#include "pkg/orm/columns.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/model.h"

namespace morvane::orm {

struct ColumnSchema {
  std::string name;
  std::string type;
  meta::FieldOptions options;
};

struct TableSchema {
  std::string table;
  std::vector<ColumnSchema> columns;
  std::vector<TableIndex> indexes;  // the record's kIndexes
};

template <Tabler T>
TableSchema SchemaOf(Dialect dialect) {
  TableSchema schema{std::string(T::kTable), {}, {}};
  for (const auto& c : Columns<T>().list) {
    schema.columns.push_back({c.name, std::string(c.SqlType(dialect)), c.options});
  }
  if constexpr (requires { T::kIndexes; }) {
    for (const TableIndex& index : T::kIndexes) schema.indexes.push_back(index);
  }
  return schema;
}

// The statements that create the table with every column (comments not included).
std::string CreateTableSql(const TableSchema& schema, Dialect dialect);
// The column as written after ADD COLUMN or inside CREATE TABLE.
std::string ColumnDefinition(const ColumnSchema& column, Dialect dialect);
// CREATE [UNIQUE] INDEX IF NOT EXISTS statements of the table.
std::vector<std::string> IndexSql(const TableSchema& schema);

// The names of the columns that table `table` has; none when it does not exist.
Result<std::set<std::string>> ColumnsOfTable(
    Executor& exec, const std::string& table,
    std::source_location where = std::source_location::current());

// Creates or upgrades one table; stops at the first failing statement.
Status MigrateTable(Executor& exec, const TableSchema& schema,
                    std::source_location where = std::source_location::current());

template <Tabler... T>
Status AutoMigrate(Executor& exec, std::source_location where = std::source_location::current()) {
  Status status;
  auto migrate = [&](const TableSchema& schema) {
    if (status) status = MigrateTable(exec, schema, where);
  };
  (migrate(SchemaOf<T>(exec.dialect())), ...);
  return status;
}

}  // namespace morvane::orm
