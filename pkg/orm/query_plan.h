// Test support: the statements a store runs, and the plans the database makes for them.
//
// StatementLog is a logger for a handle opened in debug mode: it keeps the text of every
// statement the handle traces. QueryPlan explains such a text: EXPLAIN QUERY PLAN on SQLite,
// whose plans do not depend on the values bound; on PostgreSQL the generic plan of the
// prepared statement with sorting priced out (enable_sort off), so that a plan still sorts
// only when no index can give the order, whatever the planner would pick for a small table.
//
// Included by *_test.cpp only; a StatementLog may be written by any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::orm::testing {

class StatementLog {
 public:
  logger::Logger Logger() {
    return logger::Logger({[this](std::string_view line) { Keep(line); }}, {});
  }
  // The SELECT statements traced so far that read rows (counts left out); forgets them all.
  std::vector<std::string> TakeReads() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& sql : statements_) {
      if (sql.starts_with("SELECT ") && !sql.starts_with("SELECT COUNT(*)")) {
        out.push_back(std::move(sql));
      }
    }
    statements_.clear();
    return out;
  }

 private:
  void Keep(std::string_view line) {
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("sql")) return;
    // "[0.123ms] [rows:1] SELECT ..."
    const std::string sql = parsed["sql"].get<std::string>();
    const size_t rows = sql.find("] [rows:");
    const size_t start = rows == std::string::npos ? rows : sql.find("] ", rows + 2);
    if (start == std::string::npos) return;
    std::lock_guard lock(mu_);
    statements_.push_back(sql.substr(start + 2));
  }

  std::mutex mu_;
  std::vector<std::string> statements_;  // GUARDED_BY(mu_)
};

// One line per step of the plan.
inline Result<std::vector<std::string>> QueryPlan(DB& db, const std::string& sql) {
  std::vector<std::string> plan;
  auto plain = [](std::string text) {
    return Statement{std::move(text), {}, std::source_location::current(), false};
  };
  if (db.dialect() == Dialect::kSqlite) {
    // Columns id, parent, notused, detail.
    const ColumnKind row[] = {ColumnKind::kInt, ColumnKind::kInt, ColumnKind::kInt,
                              ColumnKind::kText};
    auto n = db.Run(plain("EXPLAIN QUERY PLAN " + sql), row, [&](std::span<const ColumnValue> r) {
      plan.push_back(r[3].s);
      return Status{};
    });
    if (!n) return Unexpected(n.error());
    return plan;
  }
  // PostgreSQL numbers its parameters $1, $2, ... where the layer writes :p1, :p2, ...
  const std::regex placeholder(":p([0-9]+)");
  size_t params = 0;
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    params = std::max<size_t>(params, std::stoul((*it)[1]));
  }
  std::string args;
  for (size_t i = 0; i < params; ++i) args += i == 0 ? "(NULL" : ", NULL";
  if (params > 0) args += ")";
  const ColumnKind text[] = {ColumnKind::kText};
  auto st = db.Transaction([&](Tx& tx) -> Status {
    for (const char* setting :
         {"SET LOCAL enable_sort = off", "SET LOCAL plan_cache_mode = force_generic_plan"}) {
      if (auto set = tx.Run(plain(setting), {}, {}); !set) return Unexpected(set.error());
    }
    const std::string numbered = std::regex_replace(sql, placeholder, "$$$1");
    if (auto prepared = tx.Run(plain("PREPARE plan_check AS " + numbered), {}, {}); !prepared) {
      return Unexpected(prepared.error());
    }
    auto n = tx.Run(plain("EXPLAIN EXECUTE plan_check" + args), text,
                    [&](std::span<const ColumnValue> r) {
                      plan.push_back(r[0].s);
                      return Status{};
                    });
    (void)tx.Run(plain("DEALLOCATE plan_check"), {}, {});
    if (!n) return Unexpected(n.error());
    return {};
  });
  if (!st) return Unexpected(st.error());
  return plan;
}

// True when the plan sorts rows itself instead of reading them in order through an index.
inline bool PlanSorts(Dialect dialect, const std::vector<std::string>& plan) {
  static const std::regex sort_node(R"(^\s*(->\s*)?(Incremental )?Sort\b)");
  return std::any_of(plan.begin(), plan.end(), [&](const std::string& line) {
    return dialect == Dialect::kSqlite ? line.find("TEMP B-TREE") != std::string::npos
                                       : std::regex_search(line, sort_node);
  });
}

}  // namespace morvane::orm::testing
