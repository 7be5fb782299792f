// Checkpoints of an SQLite database in WAL mode, run beside the connection that writes.
//
// With automatic checkpoints, the commit that passes the WAL's size limit also copies the WAL
// into the database file and syncs both, so every statement of the process waits behind that
// commit for the disk: tens of milliseconds each time, several times a second under a stream
// of uploads, and hundreds when the disk is busy. The store's connection turns automatic
// checkpoints off and this checkpointer runs them on a connection of its own: a passive
// checkpoint every `interval`, which neither waits for the writer nor makes it wait.
//
// Under a steady stream of commits a passive checkpoint always trails the newest commit, and
// the WAL starts again from its beginning only once a checkpoint has caught up with it. So
// when the WAL file has grown past `truncate_bytes`, the checkpointer holds the writer off
// (through `exclusive`, which runs a function while no statement can run on the store's
// connection: SQLite's own lock would let a busy writer win every race), copies the rest and
// empties the file: one short wait of the writer per that many bytes written instead of one
// per thousand pages.
//
// Thread-safety: the checkpointer works on its own thread; Start and the destructor are
// called from one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pkg/errors/error.h"

struct sqlite3;

namespace morvane::orm {

struct CheckpointSettings {
  std::chrono::milliseconds interval{100};
  int64_t truncate_bytes = 256 * 1024 * 1024;
};

class WalCheckpointer {
 public:
  // Runs `fn` while the database's writers are held off.
  using Exclusive = std::function<void(const std::function<void()>& fn)>;

  // Opens `file` (created when missing) in WAL mode and starts checkpointing it; fails with
  // SQLite's error when the file cannot be opened or put in WAL mode. `exclusive` must stay
  // callable until the checkpointer is destroyed.
  static Result<std::unique_ptr<WalCheckpointer>> Start(const std::string& file,
                                                        CheckpointSettings settings,
                                                        Exclusive exclusive);
  // Stops the thread after its current checkpoint and closes its connection.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints that truncated the WAL so far (for tests).
  uint64_t truncations() const;

 private:
  WalCheckpointer(sqlite3* db, std::string wal_file, CheckpointSettings settings,
                  Exclusive exclusive);
  void Run();
  void CheckpointOnce();

  // Constant after construction.
  sqlite3* const db_;  // used by the thread only, until the destructor closes it
  const std::string wal_file_;
  const CheckpointSettings settings_;
  const Exclusive exclusive_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;         // GUARDED_BY(mu_)
  uint64_t truncations_ = 0;  // GUARDED_BY(mu_)
  std::thread thread_;        // started last
};

}  // namespace morvane::orm
