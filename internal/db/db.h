// Opening the server's one database from the configuration.
//
// The connection text picks the database: longer than 7 characters and beginning with
// "postgres" (exactly, lower case) selects PostgreSQL with the text unchanged; anything else
// is an SQLite file below the program's folder, even a text that begins with "/". The handle
// is opened once at start-up and shared by every store for the life of the process.
//
// Thread-safety: call at start-up; the returned handle is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/config/config.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/db.h"
#include "pkg/orm/logger.h"

namespace morvane::db {

// The database a connection text names.
struct Dialector {
  orm::Dialect dialect = orm::Dialect::kSqlite;
  std::string target;  // the SQLite file path, or the PostgreSQL connection text
};

// The dialector of dsn, and whether SQLite was chosen. An SQLite file is program_dir joined
// with dsn (leading slashes dropped, "." and ".." resolved as in a path).
std::pair<Dialector, bool> GetDialector(std::string_view dsn,
                                        const std::filesystem::path& program_dir);
// The same below the running program's folder (the program stops when it cannot be found).
std::pair<Dialector, bool> GetDialector(std::string_view dsn);

// Opens the database with statement tracing on `writer`: every statement when debug, else
// failing and slow ones. A PostgreSQL server that does not answer within 3 seconds fails
// (connect_timeout=3 is added to the connection text unless it names one). The error text
// names the SQLite file that could not be opened, and never holds a password of a PostgreSQL
// connection text.
Result<std::shared_ptr<orm::DB>> New(bool debug, const Dialector& dialector, int64_t max_idle_conns,
                                     int64_t max_open_conns,
                                     std::chrono::nanoseconds conn_max_lifetime,
                                     std::chrono::nanoseconds slow_threshold, orm::Logger writer);

// GetDialector, a Logger over `log`, then New. SQLite always gets one idle and one open
// connection; PostgreSQL the configured pool. Those are the writer's: reads have connections
// of their own on both databases (orm::kReadConns, see pkg/orm/db.h).
Result<std::shared_ptr<orm::DB>> SetupDB(const config::DB& config, const logger::Logger& log);
Result<std::shared_ptr<orm::DB>> SetupDB(const config::DB& config,
                                         const std::filesystem::path& program_dir,
                                         const logger::Logger& log = logger::Default());

// text with every occurrence of a password that the connection text holds (the user's of a
// URL, or a "password=" parameter) replaced by "xxxxx"; host, port, user and database stay.
std::string MaskPasswords(std::string text, std::string_view connection);

}  // namespace morvane::db
