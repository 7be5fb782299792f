// The lock that lets servers starting at once on one database take the schema gate one
// after another: the first opens the database, checks and migrates the schema and fills what
// start-up fills (the dictionaries, the default user), while the others wait for it and then
// find all of it in place instead of creating the same tables at the same time.
//
// PostgreSQL: a transaction-scoped advisory lock (pg_advisory_xact_lock) taken in a
// transaction on a connection of its own, outside the shared pool, so that the migrations
// never wait for the connection that holds it; the lock ends with that transaction, or with
// the connection when the process ends. SQLite: an exclusive lock (flock) of the folder that
// holds the database file; the file itself is never opened here, since closing a descriptor
// of it would drop the locks that SQLite's own connections hold.
//
// Thread-safety: taken and released on the start-up thread.
#pragma once

#include <chrono>
#include <memory>

#include "internal/config/config.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace morvane::app {

// How long a start waits for another server's start-up to let the lock go.
inline constexpr std::chrono::seconds kSchemaLockWait{120};

class SchemaLock {
 public:
  virtual ~SchemaLock() = default;  // releases the lock
};

// Waits for the lock of the database that `config` names and holds it until the result is
// destroyed; taken before the database is opened, since switching a new SQLite file to WAL
// mode needs the file alone. Fails with the database's error when PostgreSQL cannot be
// reached, and with "schema lock: <reason>" when the lock cannot be taken within
// kSchemaLockWait or the SQLite file's folder cannot be opened (a folder that does not exist
// is no failure here: opening the database then fails with its own error).
Result<std::unique_ptr<SchemaLock>> LockSchema(const config::DB& config, const logger::Logger& log);

}  // namespace morvane::app
