#include "cmd/server/schema_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <source_location>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "internal/db/db.h"
#include "pkg/orm/db.h"

namespace morvane::app {
namespace {

// The advisory lock's key: "morvane" read as a big-endian number.
constexpr int64_t kAdvisoryKey = 30803309864513125;

class PostgresLock final : public SchemaLock {
 public:
  explicit PostgresLock(std::shared_ptr<orm::DB> db) : db_(std::move(db)) {}
  ~PostgresLock() override { (void)Run("COMMIT"); }

  Status Take() {
    for (const std::string& sql :
         {std::string("BEGIN"),
          fmt::format("SET LOCAL lock_timeout = '{}s'", kSchemaLockWait.count()),
          fmt::format("SELECT pg_advisory_xact_lock({})", kAdvisoryKey)}) {
      if (auto st = Run(sql); !st) return Unexpected(st.error());
    }
    return {};
  }

 private:
  // The handle has one connection, used only here: each statement runs in the one
  // transaction that BEGIN opened on it.
  Result<int64_t> Run(const std::string& sql) {
    return db_->Run(orm::Statement{sql, {}, std::source_location::current(), false}, {}, {});
  }

  const std::shared_ptr<orm::DB> db_;
};

class FolderLock final : public SchemaLock {
 public:
  explicit FolderLock(int fd) : fd_(fd) {}
  ~FolderLock() override { ::close(fd_); }

 private:
  const int fd_;
};

Result<std::unique_ptr<SchemaLock>> LockPostgres(const db::Dialector& dialector,
                                                 const config::DB& config,
                                                 const logger::Logger& log) {
  // A database that cannot be reached fails here with the database's own error, as the
  // opening of the shared handle would.
  auto db = db::New(false, dialector, 1, 1, std::chrono::nanoseconds(0), config.slow_threshold,
                    orm::Logger(log));
  if (!db) return Unexpected(db.error());
  auto lock = std::make_unique<PostgresLock>(*db);
  if (auto st = lock->Take(); !st) return Unexpected(st.error().Wrap("schema lock:"));
  return std::unique_ptr<SchemaLock>(std::move(lock));
}

class NoLock final : public SchemaLock {};

Result<std::unique_ptr<SchemaLock>> LockFolder(const std::filesystem::path& file) {
  const std::string folder = file.parent_path().string();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that does not exist holds no database to share: the opening of the file fails
  // next, with the database's own error naming it.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return std::make_unique<NoLock>();
  if (fd < 0) return Errorf("schema lock: open {}: {}", folder, std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + kSchemaLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failed = errno;
    if ((failed != EWOULDBLOCK && failed != EINTR) ||
        std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Errorf("schema lock: lock {}: {}", folder, std::strerror(failed));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unique_ptr<SchemaLock>(std::make_unique<FolderLock>(fd));
}

}  // namespace

Result<std::unique_ptr<SchemaLock>> LockSchema(const config::DB& config,
                                               const logger::Logger& log) {
  const auto [dialector, is_sqlite] = db::GetDialector(config.dsn);
  return is_sqlite ? LockFolder(dialector.target) : LockPostgres(dialector, config, log);
}

}  // namespace morvane::app
