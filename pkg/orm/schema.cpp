/*
 * Turns a table description into DDL text and runs it to bring one table up to date. MigrateTable
 * drives the rest: it creates the table, reads back the columns the database really has, adds
 * those missing, then creates indexes and, on PostgreSQL, sets column comments. The functions that
 * write SQL don't touch the database, so they can be tested as plain strings. No transaction is
 * opened here: after a failure the earlier statements stand unless the caller's executor undoes
 * them, and a second run picks up from there.
 */
#include "pkg/orm/schema.h"

#include <map>
#include <set>

#include "pkg/orm/statement.h"

namespace morvane::orm {
namespace {

constexpr std::string_view kTablePlaceholder = "{table}";

// The search resumes behind the inserted name, so a table name is never itself expanded. With
// "idx_{table}_kind" and "visits" the mark is at 4, the result is "idx_visits_kind" and the search
// goes on at 10.
std::string IndexName(std::string_view name, std::string_view table) {
  std::string out(name);
  for (size_t at = out.find(kTablePlaceholder); at != std::string::npos;
       at = out.find(kTablePlaceholder, at + table.size())) {
    out.replace(at, kTablePlaceholder.size(), table);
  }
  return out;
}

// Needed because COMMENT ON takes no bound parameters, so the text has to stand in the SQL: it's
// becomes 'it''s'.
std::string QuoteLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

Statement Plain(std::string sql, std::source_location where) {
  return Statement{std::move(sql), {}, where, false};
}

}  // namespace

Result<std::set<std::string>> ColumnsOfTable(Executor& exec, const std::string& table,
                                             std::source_location where) {
  SqlBuilder b;
  if (exec.dialect() == Dialect::kSqlite) {
    b.Append("SELECT name FROM pragma_table_info(").Param(ColumnValue::Text(table)).Append(")");
  } else {
    // Limited to the current schema, so that a table of the same name in another schema doesn't
    // hide missing columns.
    b.Append(
         "SELECT column_name FROM information_schema.columns WHERE table_schema = "
         "current_schema() AND table_name = ")
        .Param(ColumnValue::Text(table));
  }
  std::set<std::string> names;
  const ColumnKind kinds[] = {ColumnKind::kText};
  auto rows = exec.Run(std::move(b).Build(where), kinds, [&](std::span<const ColumnValue> row) {
    names.insert(row[0].s);
    return Status{};
  });
  if (!rows) return Unexpected(rows.error());
  return names;
}

std::string ColumnDefinition(const ColumnSchema& c, Dialect dialect) {
  std::string out = QuoteIdent(c.name) + " ";
  // The whole definition is fixed by the dialect here; the column's own type and default are
  // ignored. SQLite accepts AUTOINCREMENT on an integer primary key only.
  if (c.options.Has(meta::kPrimaryKey) && c.options.Has(meta::kAutoIncrement)) {
    out +=
        dialect == Dialect::kSqlite ? "integer PRIMARY KEY AUTOINCREMENT" : "bigserial PRIMARY KEY";
    return out;
  }
  out += c.type;
  // A primary key says NOT NULL explicitly because SQLite otherwise lets NULL into keys that
  // aren't integers.
  if (c.options.Has(meta::kNotNull) || c.options.Has(meta::kPrimaryKey)) out += " NOT NULL";
  // default_sql goes in as raw SQL, so a text default must bring its own quotes.
  if (!c.options.default_sql.empty()) out += " DEFAULT " + std::string(c.options.default_sql);
  if (c.options.Has(meta::kPrimaryKey)) out += " PRIMARY KEY";
  return out;
}

std::string CreateTableSql(const TableSchema& schema, Dialect dialect) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdent(schema.table) + " (";
  for (size_t i = 0; i < schema.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += ColumnDefinition(schema.columns[i], dialect);
  }
  return sql + ")";
}

std::vector<std::string> IndexSql(const TableSchema& schema) {
  std::vector<std::string> names;  // in order of first use
  // The map sorts by name, so the names list beside it is what keeps the output in declared order.
  std::map<std::string, std::vector<std::string>> columns;
  std::vector<std::string> out;
  auto add = [&](std::string_view index, std::string_view first, std::string_view rest) {
    const std::string name = IndexName(index, schema.table);
    if (!columns.contains(name)) names.push_back(name);
    if (!first.empty()) columns[name].emplace_back(first);
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      // Empty pieces are skipped: ",seen_at," first drops the leading comma, then yields "seen_at"
      // and ends with nothing left. Blanks aren't trimmed, so the list must be written without
      // them.
      if (comma != 0) columns[name].emplace_back(rest.substr(0, comma));
      // Must leave before remove_prefix: npos + 1 wraps to 0, which would remove nothing and loop
      // forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  };
  for (const auto& c : schema.columns) {
    if (!c.options.index.empty()) add(c.options.index, c.name, c.options.index_with);
    if (c.options.Has(meta::kUnique)) {
      // Written straight to the output, so unique indexes come before the plain ones collected in
      // names.
      out.push_back("CREATE UNIQUE INDEX IF NOT EXISTS " +
                    QuoteIdent("uni_" + schema.table + "_" + c.name) + " ON " +
                    QuoteIdent(schema.table) + " (" + QuoteIdent(c.name) + ")");
    }
  }
  // Runs after the fields, so a record index that reuses a field's index name appends its columns
  // to that index.
  for (const auto& index : schema.indexes) add(index.name, {}, index.columns);
  for (const auto& name : names) {
    std::string list;
    for (const auto& col : columns[name]) list += (list.empty() ? "" : ", ") + QuoteIdent(col);
    out.push_back("CREATE INDEX IF NOT EXISTS " + QuoteIdent(name) + " ON " +
                  QuoteIdent(schema.table) + " (" + list + ")");
  }
  return out;
}

Status MigrateTable(Executor& exec, const TableSchema& schema, std::source_location where) {
  int keys = 0;
  for (const auto& c : schema.columns) keys += c.options.Has(meta::kPrimaryKey) ? 1 : 0;
  // Each key column would write its own PRIMARY KEY clause and a table may have one; checking
  // first means nothing has run yet.
  if (keys > 1) return Errorf("table {}: more than one primary-key field", schema.table);

  const Dialect dialect = exec.dialect();
  auto run = [&](std::string sql) -> Status {
    auto st = exec.Run(Plain(std::move(sql), where), {}, {});
    if (!st) return Unexpected(st.error());
    return {};
  };
  if (auto st = run(CreateTableSql(schema, dialect)); !st) return st;
  // Read after the create step: a table just made lists every column and the loop below adds none,
  // while an older one shows what it lacks.
  auto existing = ColumnsOfTable(exec, schema.table, where);
  if (!existing) return Unexpected(existing.error());
  for (const auto& c : schema.columns) {
    if (existing->contains(c.name)) continue;
    // A NOT NULL column added to a table that has rows needs a default, or the database refuses
    // the statement.
    const std::string add =
        "ALTER TABLE " + QuoteIdent(schema.table) + " ADD COLUMN " + ColumnDefinition(c, dialect);
    if (auto st = run(add); !st) return st;
  }
  // Indexes come after the columns, since one may name a column added just above.
  for (auto& sql : IndexSql(schema)) {
    if (auto st = run(std::move(sql)); !st) return st;
  }
  if (dialect == Dialect::kPostgres) {
    for (const auto& c : schema.columns) {
      // An emptied comment is skipped, not cleared: the text set earlier stays in the database.
      if (c.options.comment.empty()) continue;
      const std::string comment = "COMMENT ON COLUMN " + QuoteIdent(schema.table) + "." +
                                  QuoteIdent(c.name) + " IS " + QuoteLiteral(c.options.comment);
      if (auto st = run(comment); !st) return st;
    }
  }
  return {};
}

}  // namespace morvane::orm
