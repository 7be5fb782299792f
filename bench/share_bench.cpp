// Console work over many devices against the same work done directly.
//
//   share_bench --server=build/release/morvane [--db=sqlite|postgres] [--devices=20000]
//               [--rounds=3] [--work=/tmp/folder]
//
// Each round starts a fresh server (SQLite file, or a new database on the PostgreSQL that
// scripts/with-postgres.sh exports) and writes --devices device rows straight into its
// database. A fake upper platform (loopback) is linked through the console API; then:
// - `share`: POST /cascades/:id/share with every device, while one registered camera uploads
//   a small face every 20 ms on its own connection (each upload's latency is kept);
// - `query`: that platform's first GET /VIID/APEs (100 rows a page) over the shared devices;
// - `ids`: the console's GET /VIID/APEs filtered by as many IDs as a request head holds
//   (kListedIDs known devices and as many unknown, about 64 KB of query), its second page.
// The baseline (`direct`) does the same work on a database of its own with the library's own
// calls and none of the server's code: the sharing rows upserted one by one with one prepared
// statement inside one transaction (SQLite's sqlite3_* or libpq), the query's count and first
// page as two prepared statements with the shared devices as a sub-select, and the ID query's
// count and page as two prepared statements with the IDs bound as one JSON array.
//
// It prints per round the share's, the query's and the ID query's wall time next to the
// baseline's, and the uploads sent during the share (count, p50, max); then the medians.
// Loopback only.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench/ingest/server_process.h"
#include "internal/core/gat1400/federation/testing/fake_upper_platform.h"

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kUp[] = "34020000005030000011";
constexpr int kFirstShared = 1000001;  // device IDs apart from the uploading camera's

std::string Flag(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string SharedID(int n) { return fmt::format("3402000000119{:07d}", kFirstShared + n); }

// The tables as the server declares them (the columns the work touches) and their indexes.
constexpr char kSchema[] =
    "CREATE TABLE devices (id text PRIMARY KEY, created_at text NOT NULL, updated_at text NOT "
    "NULL, name text NOT NULL DEFAULT '', ext text NOT NULL DEFAULT '{}', form_id text NOT NULL "
    "DEFAULT '', max_count bigint NOT NULL);"
    "CREATE INDEX idx_devices_created_at ON devices (created_at);"
    "CREATE TABLE ape_share (id text PRIMARY KEY, created_at text NOT NULL, updated_at text NOT "
    "NULL, platform_id text NOT NULL DEFAULT '', ape_id text NOT NULL DEFAULT '', person "
    "boolean NOT NULL DEFAULT false, face boolean NOT NULL DEFAULT false, motor_vehicle boolean "
    "NOT NULL DEFAULT false, non_motor_vehicle boolean NOT NULL DEFAULT false);"
    "CREATE INDEX idx_ape_share_platform_id ON ape_share (platform_id, ape_id);"
    "CREATE INDEX idx_ape_share_ape_id ON ape_share (ape_id);";

constexpr char kUpsert[] =
    "INSERT INTO ape_share (id, created_at, updated_at, platform_id, ape_id, person, face, "
    "motor_vehicle, non_motor_vehicle) VALUES ($1, $2, $2, $3, $4, false, true, false, false) "
    "ON CONFLICT (id) DO UPDATE SET updated_at = excluded.updated_at, platform_id = "
    "excluded.platform_id, ape_id = excluded.ape_id, person = excluded.person, face = "
    "excluded.face, motor_vehicle = excluded.motor_vehicle, non_motor_vehicle = "
    "excluded.non_motor_vehicle";
constexpr char kCount[] =
    "SELECT COUNT(*) FROM devices WHERE id IN (SELECT ape_id FROM ape_share WHERE platform_id = "
    "$1)";
constexpr char kPage[] =
    "SELECT id, created_at, updated_at, name, ext, form_id, max_count FROM devices WHERE id IN "
    "(SELECT ape_id FROM ape_share WHERE platform_id = $1) ORDER BY created_at DESC LIMIT 100";

// The ID query: every other shared device up to kListedIDs of them, and as many IDs that no
// device has, 20 characters each, as the console sends them.
constexpr int kListedIDs = 1450;
std::vector<std::string> ListedIDs() {
  std::vector<std::string> ids;
  for (int n = 0; n < kListedIDs; ++n) ids.push_back(SharedID(2 * n));
  for (int n = 0; n < kListedIDs; ++n) ids.push_back(fmt::format("3402000000118{:07d}", n));
  return ids;
}
std::string JsonArray(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const auto& id : ids) out += fmt::format("{}\"{}\"", out.size() > 1 ? "," : "", id);
  return out + "]";
}
constexpr char kCountIdsSqlite[] =
    "SELECT COUNT(*) FROM devices WHERE id IN (SELECT value FROM json_each(?1))";
constexpr char kPageIdsSqlite[] =
    "SELECT id, created_at, updated_at, name, ext, form_id, max_count FROM devices WHERE id IN "
    "(SELECT value FROM json_each(?1)) ORDER BY created_at DESC LIMIT 100 OFFSET 100";
constexpr char kCountIdsPostgres[] =
    "SELECT COUNT(*) FROM devices WHERE id IN (SELECT jsonb_array_elements_text($1::jsonb))";
constexpr char kPageIdsPostgres[] =
    "SELECT id, created_at, updated_at, name, ext, form_id, max_count FROM devices WHERE id IN "
    "(SELECT jsonb_array_elements_text($1::jsonb)) ORDER BY created_at DESC LIMIT 100 OFFSET 100";

// Fills the devices table of a database that has it: one statement, no server code path.
std::string FillDevicesSql(bool sqlite, int devices) {
  if (sqlite) {
    return fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1) "
        "INSERT INTO devices (id, created_at, updated_at, name, ext, form_id, max_count) "
        "SELECT printf('3402000000119%07d', {1} + i), '2024-01-01 00:00:00.000000Z', "
        "'2024-01-01 00:00:00.000000Z', 'cam ' || i, json_object('ApeID', "
        "printf('3402000000119%07d', {1} + i)), '', -1 FROM n",
        devices, kFirstShared);
  }
  return fmt::format(
      "INSERT INTO devices (id, created_at, updated_at, name, ext, form_id, max_count) SELECT "
      "'3402000000119' || lpad(({1} + i)::text, 7, '0'), now(), now(), 'cam ' || i, "
      "jsonb_build_object('ApeID', '3402000000119' || lpad(({1} + i)::text, 7, '0')), '', -1 "
      "FROM generate_series(0, {0} - 1) AS i",
      devices, kFirstShared);
}

// The baseline's work on one connection: returns {upsert seconds, query seconds}, negative
// on failure.
class Direct {
 public:
  virtual ~Direct() = default;
  virtual bool Exec(const std::string& sql) = 0;
  virtual std::pair<double, double> Run(int devices) = 0;
  // The ID query's count and second page: seconds, negative on failure or a wrong count.
  virtual double RunIds(const std::string& ids, int64_t want_total) = 0;
};

class DirectSqlite final : public Direct {
 public:
  explicit DirectSqlite(const std::string& file) {
    sqlite3_open(file.c_str(), &db_);
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000");
  }
  ~DirectSqlite() override { sqlite3_close(db_); }
  bool Exec(const std::string& sql) override {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  std::pair<double, double> Run(int devices) override {
    const std::string now = "2024-06-01 00:00:00.000000Z";
    auto start = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, kUpsert, -1, &st, nullptr);
    bool ok = Exec("BEGIN");
    for (int n = 0; n < devices && ok; ++n) {
      const std::string ape = SharedID(n), id = kUp + ape;
      sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, now.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 3, kUp, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 4, ape.c_str(), -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = Exec("COMMIT") && ok;
    const double upsert = ok ? Seconds(start) : -1;

    start = Clock::now();
    int64_t total = -1;
    int rows = 0;
    for (const char* sql : {kCount, kPage}) {
      sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
      sqlite3_bind_text(st, 1, kUp, -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (sql == kCount)
          total = sqlite3_column_int64(st, 0);
        else
          ++rows;
      }
      sqlite3_finalize(st);
    }
    const double query = total == devices && rows == 100 ? Seconds(start) : -1;
    return {upsert, query};
  }
  double RunIds(const std::string& ids, int64_t want_total) override {
    const auto start = Clock::now();
    int64_t total = -1;
    int rows = 0;
    for (const char* sql : {kCountIdsSqlite, kPageIdsSqlite}) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
      sqlite3_bind_text(st, 1, ids.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (sql == kCountIdsSqlite)
          total = sqlite3_column_int64(st, 0);
        else
          ++rows;
      }
      sqlite3_finalize(st);
    }
    return total == want_total && rows == 100 ? Seconds(start) : -1;
  }

 private:
  sqlite3* db_ = nullptr;
};

class DirectPostgres final : public Direct {
 public:
  explicit DirectPostgres(const std::string& url) : conn_(PQconnectdb(url.c_str())) {}
  ~DirectPostgres() override { PQfinish(conn_); }
  bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
  bool Exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    const bool good = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return good;
  }
  std::pair<double, double> Run(int devices) override {
    auto start = Clock::now();
    PQclear(PQprepare(conn_, "upsert", kUpsert, 4, nullptr));
    bool good = Exec("BEGIN");
    const std::string now = "2024-06-01 00:00:00+00";
    for (int n = 0; n < devices && good; ++n) {
      const std::string ape = SharedID(n), id = kUp + ape;
      const char* values[] = {id.c_str(), now.c_str(), kUp, ape.c_str()};
      PGresult* r = PQexecPrepared(conn_, "upsert", 4, values, nullptr, nullptr, 0);
      good = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    good = Exec("COMMIT") && good;
    const double upsert = good ? Seconds(start) : -1;

    start = Clock::now();
    PQclear(PQprepare(conn_, "count", kCount, 1, nullptr));
    PQclear(PQprepare(conn_, "page", kPage, 1, nullptr));
    const char* up[] = {kUp};
    PGresult* c = PQexecPrepared(conn_, "count", 1, up, nullptr, nullptr, 0);
    const bool counted =
        PQresultStatus(c) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(c, 0, 0)) == devices;
    PQclear(c);
    PGresult* p = PQexecPrepared(conn_, "page", 1, up, nullptr, nullptr, 0);
    const bool paged = PQresultStatus(p) == PGRES_TUPLES_OK && PQntuples(p) == 100;
    PQclear(p);
    return {upsert, counted && paged ? Seconds(start) : -1};
  }
  double RunIds(const std::string& ids, int64_t want_total) override {
    const auto start = Clock::now();
    PQclear(PQprepare(conn_, "count_ids", kCountIdsPostgres, 1, nullptr));
    PQclear(PQprepare(conn_, "page_ids", kPageIdsPostgres, 1, nullptr));
    const char* values[] = {ids.c_str()};
    PGresult* c = PQexecPrepared(conn_, "count_ids", 1, values, nullptr, nullptr, 0);
    const bool counted =
        PQresultStatus(c) == PGRES_TUPLES_OK && std::atoll(PQgetvalue(c, 0, 0)) == want_total;
    PQclear(c);
    PGresult* p = PQexecPrepared(conn_, "page_ids", 1, values, nullptr, nullptr, 0);
    const bool paged = PQresultStatus(p) == PGRES_TUPLES_OK && PQntuples(p) == 100;
    PQclear(p);
    return counted && paged ? Seconds(start) : -1;
  }

 private:
  PGconn* conn_;
};

struct Round {
  double share = -1, share_direct = -1, query = -1, query_direct = -1, ids = -1, ids_direct = -1;
  std::vector<double> uploads_ms;
};

// The share and the query through a fresh server, and the same work directly.
bool RunRound(const std::string& binary, const std::string& db, int devices, const fs::path& folder,
              Round& out) {
  static int counter = 0;
  const std::string base = fmt::format("share_{}_{}", ::getpid(), counter++);
  std::string dsn = "configs/data.db";
  std::unique_ptr<Direct> direct;
  if (db == "postgres") {
    DirectPostgres admin(PostgresUrl("postgres"));
    if (!admin.ok() || !admin.Exec("CREATE DATABASE " + base + "_server") ||
        !admin.Exec("CREATE DATABASE " + base + "_direct")) {
      std::fprintf(stderr, "postgres: run under scripts/with-postgres.sh\n");
      return false;
    }
    dsn = PostgresUrl(base + "_server");
    direct = std::make_unique<DirectPostgres>(PostgresUrl(base + "_direct"));
  } else {
    fs::create_directories(folder);
    direct = std::make_unique<DirectSqlite>((folder / "direct.db").string());
  }
  if (!direct->Exec(kSchema) || !direct->Exec(FillDevicesSql(db != "postgres", devices))) {
    std::fprintf(stderr, "baseline: setting up its tables failed\n");
    return false;
  }
  std::tie(out.share_direct, out.query_direct) = direct->Run(devices);
  const std::vector<std::string> listed = ListedIDs();
  const int64_t listed_known = std::min(kListedIDs, (devices + 1) / 2);
  out.ids_direct = direct->RunIds(JsonArray(listed), listed_known);

  Server server(binary, folder / "server", dsn);
  if (!server.ready() || !server.SetUpDevices(1)) return false;
  std::unique_ptr<Direct> server_db;
  if (db == "postgres") {
    server_db = std::make_unique<DirectPostgres>(dsn);
  } else {
    server_db = std::make_unique<DirectSqlite>((folder / "server" / dsn).string());
  }
  if (!server_db->Exec(FillDevicesSql(db != "postgres", devices))) {
    std::fprintf(stderr, "server: writing the device rows failed\n");
    return false;
  }

  morvane::gat1400::testing::FakeUpperPlatform platform;
  const auto link = platform.Link(kUp);
  auto token = morvane::web::NewToken(1, 0, 0, "admin", kSigningKey, std::chrono::hours(1));
  const std::string auth = "Authorization: Bearer " + token.value_or("");
  Client console;
  std::string reply;
  const std::string cascade = fmt::format(
      R"({{"id":"{}","name":"bench","username":"{}","password":"{}","ip":"127.0.0.1","port":{}}})",
      kUp, link.Username, link.Password, link.Port);
  if (console.Post(server.Url("/cascades"), cascade, {auth}, reply) != 200) {
    std::fprintf(stderr, "cascade: %s\n", reply.c_str());
    return false;
  }
  // The link loop registers every 5 seconds; the platform may query once registered.
  const auto linked_by = Clock::now() + std::chrono::seconds(15);
  while (console.Get(server.Url(std::string("/VIID/Subscribes?up_id=") + kUp),
                     {std::string("User-Identify: ") + kUp}, reply) != 200) {
    if (Clock::now() > linked_by) {
      std::fprintf(stderr, "the server did not register with the fake platform\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::string body = R"({"face":true,"devices":[)";
  for (int n = 0; n < devices; ++n) body += fmt::format("{}\"{}\"", n ? "," : "", SharedID(n));
  body += "]}";
  std::atomic<bool> sharing{true};
  std::thread camera([&] {
    Client client;
    std::string answer;
    for (int n = 0; sharing; ++n) {
      const std::string face = fmt::format(
          R"({{"FaceListObject":{{"FaceObject":[{{"FaceID":"F{}","DeviceID":"{}"}}]}}}})", n,
          DeviceID(0));
      const auto start = Clock::now();
      client.Post(server.Url("/VIID/Faces"), face, {"User-Identify: " + DeviceID(0)}, answer);
      out.uploads_ms.push_back(Seconds(start) * 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = Clock::now();
  const long status =
      console.Post(server.Url(std::string("/cascades/") + kUp + "/share"), body, {auth}, reply);
  out.share = status == 200 ? Seconds(start) : -1;
  sharing = false;
  camera.join();

  const auto asked = Clock::now();
  const long queried = console.Get(server.Url("/VIID/APEs?PageRecordNum=100"),
                                   {std::string("User-Identify: ") + kUp}, reply);
  out.query =
      queried == 200 && reply.find(fmt::format("\"TotalNum\":{}", devices)) != std::string::npos
          ? Seconds(asked)
          : -1;

  std::string url = server.Url("/VIID/APEs?PageRecordNum=100&RecordStartNo=2&ids=");
  for (size_t i = 0; i < listed.size(); ++i) url += (i ? "," : "") + listed[i];
  const auto listed_at = Clock::now();
  const long found = console.Get(url, {auth}, reply);
  out.ids =
      found == 200 && reply.find(fmt::format("\"TotalNum\":{}", listed_known)) != std::string::npos
          ? Seconds(listed_at)
          : -1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = Flag(argc, argv, "server", "");
  const std::string db = Flag(argc, argv, "db", "sqlite");
  const int devices = std::max(100, std::stoi(Flag(argc, argv, "devices", "20000")));
  const int rounds = std::max(1, std::stoi(Flag(argc, argv, "rounds", "3")));
  std::string work = Flag(argc, argv, "work", "");
  if (binary.empty()) {
    std::fprintf(stderr, "usage: share_bench --server=PATH [--db=sqlite|postgres] ...\n");
    return 2;
  }
  if (work.empty()) {
    work = (fs::temp_directory_path() / "morvane-share-XXXXXX").string();
    if (::mkdtemp(work.data()) == nullptr) return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf("%s, %d devices\n", db.c_str(), devices);
  std::printf("%5s %10s %10s %10s %10s %10s %10s %8s %10s %10s\n", "round", "share_s", "direct_s",
              "query_s", "direct_s", "ids_s", "direct_s", "uploads", "up_p50_ms", "up_max_ms");
  std::vector<double> share, share_direct, query, query_direct, ids, ids_direct, up_max;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    if (!RunRound(binary, db, devices, fs::path(work) / std::to_string(r), round)) return 1;
    std::vector<double> ups = round.uploads_ms;
    const double p50 = Median(ups);
    const double max = ups.empty() ? 0 : *std::max_element(ups.begin(), ups.end());
    std::printf("%5d %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %8zu %10.1f %10.1f\n", r + 1,
                round.share, round.share_direct, round.query, round.query_direct, round.ids,
                round.ids_direct, ups.size(), p50, max);
    share.push_back(round.share);
    share_direct.push_back(round.share_direct);
    query.push_back(round.query);
    query_direct.push_back(round.query_direct);
    ids.push_back(round.ids);
    ids_direct.push_back(round.ids_direct);
    up_max.push_back(max);
  }
  std::printf("%5s %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %8s %10s %10.1f\n", "med",
              Median(share), Median(share_direct), Median(query), Median(query_direct), Median(ids),
              Median(ids_direct), "", "", Median(up_max));
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
