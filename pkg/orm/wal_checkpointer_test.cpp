#include "pkg/orm/wal_checkpointer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "pkg/orm/db.h"
#include "pkg/orm/pool.h"

namespace morvane::orm {
namespace {
namespace fs = std::filesystem;

class WalCheckpointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "morvane-wal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    file_ = (dir_ / "data.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  static int64_t Rows(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* count = nullptr;
    int64_t rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
  }
  int64_t WalSize() const {
    std::error_code ec;
    const auto size = fs::file_size(file_ + "-wal", ec);
    return ec ? 0 : static_cast<int64_t>(size);
  }

  fs::path dir_;
  std::string file_;
};

// A writer that commits without pause and never checkpoints itself: the checkpointer keeps
// its WAL bounded, far below what went through it, and every committed row stays readable.
TEST_F(WalCheckpointerTest, KeepsTheWalOfABusyWriterBoundedAndLosesNoRow) {
  constexpr int64_t kTruncate = 256 * 1024;
  // Leased by the writer for each transaction, as the store's one connection is.
  struct Slot {
    bool broken() const { return false; }
  };
  BasicPool<Slot> writing([] { return Result<std::unique_ptr<Slot>>(std::make_unique<Slot>()); },
                          PoolLimits{1, 1, {}});
  auto checkpointer = WalCheckpointer::Start(file_, {std::chrono::milliseconds(5), kTruncate},
                                             [&](const std::function<void()>& fn) {
                                               auto held = writing.Acquire();
                                               fn();
                                             });
  ASSERT_TRUE(checkpointer) << checkpointer.error().text();

  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(writer, 5000);
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; "
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(writer, "INSERT INTO t (body) VALUES (?1)", -1, &insert, nullptr),
            SQLITE_OK);
  const std::string body(400, 'b');
  int64_t largest_wal = 0;
  constexpr int kCommits = 6000;  // some 50 MB through the WAL: each commit writes its pages
  for (int i = 0; i < kCommits; ++i) {
    auto transaction = writing.Acquire();
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int r = 0; r < 4; ++r) {
      sqlite3_bind_text(insert, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    largest_wal = std::max(largest_wal, WalSize());
  }
  sqlite3_finalize(insert);

  EXPECT_GT((*checkpointer)->truncations(), 0u);
  // Far below the 50 MB that went through, with room for a checkpointer thread that a loaded
  // machine schedules late (10.8 MB was seen with eight other builds running).
  EXPECT_LT(largest_wal, 16 * 1024 * 1024);
  EXPECT_EQ(Rows(file_), int64_t{kCommits} * 4);
  checkpointer->reset();
  sqlite3_close(writer);
  EXPECT_FALSE(fs::exists(file_ + "-wal"));  // the last connection copied and removed it
  EXPECT_EQ(Rows(file_), int64_t{kCommits} * 4);
}

// The store's handle leaves checkpoints to its checkpointer: its own connection never copies
// the WAL, yet what it commits reaches the database file while it stays open.
TEST_F(WalCheckpointerTest, TheStoresConnectionLeavesCheckpointsToIt) {
  Options options;
  options.dialect = Dialect::kSqlite;
  options.target = file_;
  auto db = DB::Open(options, Logger(logger::Logger()));
  ASSERT_TRUE(db) << db.error().text();
  int64_t autocheckpoint = -1;
  const ColumnKind kinds[] = {ColumnKind::kInt};
  ASSERT_TRUE((*db)->Run(Statement{"PRAGMA wal_autocheckpoint", {}, {}, false}, kinds,
                         [&](std::span<const ColumnValue> row) -> Status {
                           autocheckpoint = row[0].i;
                           return {};
                         }));
  EXPECT_EQ(autocheckpoint, 0);

  ASSERT_TRUE((*db)->Run(
      Statement{"CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)", {}, {}, false}, {}, {}));
  const auto empty_size = fs::file_size(file_);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE((*db)->Run(
        Statement{"INSERT INTO t (body) VALUES ('" + std::string(500, 'x') + "')", {}, {}, false},
        {}, {}));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fs::file_size(file_) <= empty_size && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(fs::file_size(file_), empty_size);
  EXPECT_EQ(Rows(file_), 200);
}

}  // namespace
}  // namespace morvane::orm
