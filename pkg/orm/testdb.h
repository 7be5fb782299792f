// A fresh, empty database for one unit test, on the database the test run selects.
//
// Plain runs use SQLite: a file in a new temporary folder. With MORVANE_TEST_DB=postgres
// (scripts/with-postgres.sh exports MORVANE_PG_HOST, MORVANE_PG_PORT and MORVANE_PG_USER), each
// test gets a new database on that server, dropped when the test ends. Missing variables in
// PostgreSQL mode are an error, so a misconfigured run fails instead of skipping.
//
// Test support only (included by *_test.cpp); not thread-safe.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"

namespace morvane::orm::testing {

inline bool UsePostgres() {
  const char* mode = std::getenv("MORVANE_TEST_DB");
  return mode != nullptr && std::string(mode) == "postgres";
}

// "postgresql://user@host:port/<name>?sslmode=disable" on the test server.
inline Result<std::string> PostgresURL(const std::string& dbname) {
  const char* host = std::getenv("MORVANE_PG_HOST");
  const char* port = std::getenv("MORVANE_PG_PORT");
  const char* user = std::getenv("MORVANE_PG_USER");
  if (host == nullptr || port == nullptr || user == nullptr) {
    return Errorf(
        "MORVANE_TEST_DB=postgres needs MORVANE_PG_HOST, MORVANE_PG_PORT and "
        "MORVANE_PG_USER (run through scripts/with-postgres.sh)");
  }
  return fmt::format("postgresql://{}@{}:{}/{}?sslmode=disable", user, host, port, dbname);
}

class TestDatabase {
 public:
  // A new empty database; its statement traces go nowhere.
  static Result<std::unique_ptr<TestDatabase>> Create() {
    std::unique_ptr<TestDatabase> t(new TestDatabase);
    Options options;
    options.limits = PoolLimits{8, 4, std::chrono::nanoseconds(0)};
    if (UsePostgres()) {
      static std::atomic<int> counter{0};
      t->dbname_ = fmt::format("ut_{}_{}", ::getpid(), counter++);
      auto admin_url = PostgresURL("postgres");
      if (!admin_url) return Unexpected(admin_url.error());
      Options admin_options;
      admin_options.dialect = Dialect::kPostgres;
      admin_options.target = *admin_url;
      auto admin = DB::Open(admin_options, Logger(logger::Logger()));
      if (!admin) return Unexpected(admin.error());
      t->admin_ = *admin;
      if (auto st = t->Admin("CREATE DATABASE " + t->dbname_); !st) return Unexpected(st.error());
      auto url = PostgresURL(t->dbname_);
      if (!url) return Unexpected(url.error());
      options.dialect = Dialect::kPostgres;
      options.target = *url;
    } else {
      std::string dir_template =
          (std::filesystem::temp_directory_path() / "morvane-db-XXXXXX").string();
      if (::mkdtemp(dir_template.data()) == nullptr) return Errorf("mkdtemp failed");
      t->dir_ = dir_template;
      options.dialect = Dialect::kSqlite;
      options.target = (t->dir_ / "test.db").string();
    }
    t->options_ = options;
    auto db = DB::Open(options, Logger(logger::Logger()));
    if (!db) return Unexpected(db.error());
    t->db_ = *db;
    return t;
  }

  ~TestDatabase() {
    db_.reset();
    if (admin_) (void)Admin("DROP DATABASE IF EXISTS " + dbname_ + " WITH (FORCE)");
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  DB& db() const { return *db_; }
  const std::shared_ptr<DB>& shared() const { return db_; }
  Dialect dialect() const { return options_.dialect; }
  // How the database was opened: a test may open a second handle on it.
  const Options& options() const { return options_; }
  // The connection text a configuration would name (SQLite: the file path).
  const std::string& target() const { return options_.target; }

 private:
  TestDatabase() = default;

  Status Admin(const std::string& sql) {
    auto st = admin_->Run(Statement{sql, {}, std::source_location::current(), false}, {}, {});
    if (!st) return Unexpected(st.error());
    return {};
  }

  Options options_;
  std::shared_ptr<DB> db_;
  std::shared_ptr<DB> admin_;
  std::string dbname_;
  std::filesystem::path dir_;
};

}  // namespace morvane::orm::testing
