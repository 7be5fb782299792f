/*
 * Runs SQLite WAL checkpoints from a dedicated thread and connection. Start opens the connection
 * and confirms WAL mode before the object, and with it the thread, exists. The thread then
 * alternates between a timed wait on wake_ and one checkpoint pass, until the destructor sets
 * stop_. The mutex guards only stop_ and the truncation count, not the checkpoints themselves.
 */
#include "pkg/orm/wal_checkpointer.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "pkg/orm/conn.h"

namespace morvane::orm {

Result<std::unique_ptr<WalCheckpointer>> WalCheckpointer::Start(const std::string& file,
                                                                CheckpointSettings settings,
                                                                Exclusive exclusive) {
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The message is copied before the close, because SQLite's error text belongs to the connection.
  auto fail = [&](const char* what) -> Result<std::unique_ptr<WalCheckpointer>> {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    sqlite3_close(db);
    return Errorf("checkpointer of {}: {}: {}", file, what, message);
  };
  if (opened != SQLITE_OK) return fail("open");
  sqlite3_busy_timeout(db, static_cast<int>(kSqliteBusyTimeout.count()));
  sqlite3_stmt* mode = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr) != SQLITE_OK) {
    return fail("journal mode");
  }
  const bool wal =
      sqlite3_step(mode) == SQLITE_ROW &&
      std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))) == "wal";
  sqlite3_finalize(mode);
  if (!wal) return fail("journal mode");
  return std::unique_ptr<WalCheckpointer>(
      new WalCheckpointer(db, file + "-wal", settings, std::move(exclusive)));
}

WalCheckpointer::WalCheckpointer(sqlite3* db, std::string wal_file, CheckpointSettings settings,
                                 Exclusive exclusive)
    : db_(db),
      wal_file_(std::move(wal_file)),
      settings_(settings),
      exclusive_(std::move(exclusive)),
      thread_([this] { Run(); }) {}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // The join must precede the close, since a pass may still be using db_.
  thread_.join();
  sqlite3_close(db_);
}

uint64_t WalCheckpointer::truncations() const {
  std::lock_guard lock(mu_);
  return truncations_;
}

void WalCheckpointer::Run() {
  std::unique_lock lock(mu_);
  // wait_for returns stop_: false after a full interval, which starts a pass, and true as soon as
  // the destructor wakes it.
  while (!wake_.wait_for(lock, settings_.interval, [&] { return stop_; })) {
    // Unlocked during the pass, which takes mu_ itself to count a truncation.
    lock.unlock();
    CheckpointOnce();
    lock.lock();
  }
}

void WalCheckpointer::CheckpointOnce() {
  // A checkpoint that finds the writer busy (SQLITE_BUSY) copies what it can, or nothing;
  // the next pass goes on from there.
  (void)sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  struct stat st {};
  bool truncated = false;
  // A passive checkpoint does not shrink the file, so its size can exceed the limit even when all
  // frames are copied.
  if (::stat(wal_file_.c_str(), &st) == 0 && st.st_size > settings_.truncate_bytes) {
    exclusive_([&] {
      truncated = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                            nullptr) == SQLITE_OK;
    });
  }
  if (!truncated) return;
  std::lock_guard lock(mu_);
  ++truncations_;
}

}  // namespace morvane::orm
