// Upserts of a 2.5 KB row per second on SQLite (WAL, synchronous=NORMAL, each upsert its own
// transaction): through the database layer, and with raw sqlite3 prepared statements on the
// same table shape as the baseline.
//
//   build/release/orm_upsert_bench --benchmark_min_time=3
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "pkg/orm/db.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/write.h"

namespace {

using namespace morvane;

// Times the same single-row write two ways, each run in a fresh temporary folder with its own
// SQLite file. Row gives the layer its table through AutoMigrate, while the raw run spells out the
// matching DDL by hand, so a change to Row's fields has to be repeated in that SQL. Both loops
// write the shared Payload() under a counter-based id, so their items per second can be compared
// directly.
struct Row : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "faces";
#define ROW_FIELDS(F, E)                             \
  F(std::string, DeviceID, .NotNull().Default("''")) \
  F(std::string, Ext, .SqlType("jsonb").Default("'{}'"))
  MORVANE_FIELDS_BASE(Row, orm::ModelWithStrID, ROW_FIELDS)
#undef ROW_FIELDS
};

// Built once, on the first call, and shared afterwards. The 11-byte prefix grows by 16 until it
// reaches at least 2450: 153 steps give 2459 bytes, and the closing quote and brace make 2461.
const std::string& Payload() {
  static const std::string payload = [] {
    std::string s = "{\"FaceID\":\"";
    while (s.size() < 2450) s += "0123456789abcdef";
    return s + "\"}";
  }();
  return payload;
}

// mkdtemp replaces the X characters in place, so dir holds the real folder name once it succeeds.
std::filesystem::path TempDir() {
  std::string dir = (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  return dir;
}

void BM_LayerUpsert(benchmark::State& state) {
  const auto dir = TempDir();
  orm::Options options;
  options.dialect = orm::Dialect::kSqlite;
  options.target = (dir / "layer.db").string();
  auto db = orm::DB::Open(options, orm::Logger(logger::Logger()));
  if (!db || !orm::AutoMigrate<Row>(**db)) {
    state.SkipWithError("open failed");
    return;
  }
  Row row;
  row.DeviceID = "34020000001190000001";
  row.Ext = Payload();
  int64_t n = 0;
  for (auto _ : state) {
    row.ID = "face-" + std::to_string(n++);
    // The row object is reused, so this keeps a creation time from one pass from carrying into the
    // next.
    row.CreatedAt = timeutil::Time();
    if (!orm::Upsert(**db, row)) state.SkipWithError("upsert failed");
  }
  state.SetItemsProcessed(state.iterations());
  // Closes the database before its folder is deleted.
  db->reset();
  std::filesystem::remove_all(dir);
}

void BM_RawSqliteUpsert(benchmark::State& state) {
  const auto dir = TempDir();
  sqlite3* conn = nullptr;
  sqlite3_open((dir / "raw.db").c_str(), &conn);
  sqlite3_exec(conn,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000;"
               "CREATE TABLE faces (id text NOT NULL PRIMARY KEY, created_at datetime NOT NULL,"
               " updated_at datetime NOT NULL, device_id text NOT NULL DEFAULT '',"
               " ext jsonb DEFAULT '{}');"
               "CREATE INDEX idx_faces_created_at ON faces (created_at);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(conn,
                     "INSERT INTO faces (id, created_at, updated_at, device_id, ext) VALUES "
                     "(?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET created_at = "
                     "excluded.created_at, updated_at = excluded.updated_at, device_id = "
                     "excluded.device_id, ext = excluded.ext RETURNING id",
                     -1, &st, nullptr);
  const std::string device = "34020000001190000001";
  int64_t n = 0;
  for (auto _ : state) {
    // Ids never repeat within a run and the table starts empty, so the insert path is timed, not
    // the conflict branch.
    const std::string id = "face-" + std::to_string(n++);
    const std::string now = orm::FormatStoredTime(timeutil::Time::Now());
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so id and now must outlive the
    // stepping below.
    sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 4, device.data(), static_cast<int>(device.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 5, Payload().data(), static_cast<int>(Payload().size()), SQLITE_STATIC);
    // RETURNING yields a row first; stepping on to the end completes the statement and its
    // implicit transaction.
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    // Without a reset, the next pass could not bind new values.
    sqlite3_reset(st);
  }
  state.SetItemsProcessed(state.iterations());
  // The statement goes first, since sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(conn);
  std::filesystem::remove_all(dir);
}

// Wall-clock time also counts waits on the disk, which CPU time would leave out.
BENCHMARK(BM_RawSqliteUpsert)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LayerUpsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
