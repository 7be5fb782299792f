// Uploads with and without console readers paging deep through the stored faces, beside the
// same work done directly with the database's own library, in one run.
//
//   reader_writer_bench --server=build/release/morvane [--db=sqlite,postgres] [--faces=300000]
//                       [--uploaders=8] [--readers=4] [--seconds=8] [--rounds=3] [--devices=8]
//                       [--image-kb=100] [--work=/tmp/folder]
//
// Per database: a fresh server (its own folder; SQLite file, or a new database on the
// PostgreSQL that scripts/with-postgres.sh exports), `--faces` face rows written straight into
// its database before the measurement (through the layer's own batched inserts, in
// transactions of 4,096 rows), its devices created and registered; and a bare database of its
// own with as many rows, an index on created_at and nothing of the server. Then, per round,
// four modes in a rotating order, `--seconds` each:
//   alone     `--uploaders` keep-alive connections POST /VIID/Faces, one face with its own ID
//             and one real JPEG of about `--image-kb` KB a request, spread over the devices;
//   readers   the same, while `--readers` more connections, with the console's token, GET
//             /VIID/Faces one page of 100 after another from the deepest tenth of the stored
//             faces (each page also counts every stored face), as consoles paging deep would;
//   bare      `--uploaders` threads do the storage work of an upload directly (bare_store.h:
//             Base64 decoded with OpenSSL, the file written, the row inserted by one writer
//             thread in group commits);
//   bare+rd   the same, while `--readers` threads, each on a read connection of its own, run
//             the server's two statements of a page directly: the count, then 100 rows by
//             created_at newest first at the page's offset, over the same deepest tenth.
// A round's shares are the uploads/s of `readers` over `alone` and of `bare+rd` over `bare`,
// both within that round; the medians close each database's figures. Each mode prints
// uploads/s, their p50/p99 latency, the pages read per second and their p50, the CPU per
// second of the side doing the work (the server for the HTTP modes, the bench process for the
// bare ones; PostgreSQL's own processes are in neither) and the load generator's (the bench
// process during the HTTP modes), and failed requests. The files a mode wrote are removed
// before the next. Loopback only; every loop is bounded by `--seconds`.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>

#include "bench/ingest/bare_store.h"
#include "bench/ingest/bench_support.h"
#include "bench/ingest/server_process.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/base64/base64.h"
#include "pkg/orm/batch.h"
#include "pkg/orm/db.h"
#include "pkg/orm/write.h"

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kPageSize = 100;
constexpr size_t kFillTransaction = 4096;  // rows

// A stored face as an upload leaves it: its image's file path in Data and StoragePath.
morvane::gat1400::Face StoredFace(int64_t n, const std::string& device,
                                  morvane::timeutil::Time created) {
  morvane::gat1400::Face row;
  row.ID = fmt::format("P{:09d}", n);
  row.DeviceID = row.OwnerID = device;
  row.CreatedAt = row.UpdatedAt = created;
  row.Ext.FaceID = row.Ext.SourceID = row.ID;
  row.Ext.DeviceID = device;
  row.Ext.InfoKind = 1;
  row.Ext.LeftTopX = row.Ext.LeftTopY = 10;
  row.Ext.RightBtmX = 90;
  row.Ext.RightBtmY = 120;
  morvane::gat1400::SubImageInfo image;
  image.ImageID = row.ID;
  image.DeviceID = device;
  image.Type = "14";
  image.FileFormat = "Jpeg";
  image.ShotTime = "20261216083000";
  image.Data = image.StoragePath = fmt::format("images/2001000000/{}_14.jpg", row.ID);
  row.Files = std::vector<std::string>{image.Data};
  row.Ext.SubImageList.SubImageInfoObject.push_back(std::move(image));
  return row;
}

// Writes `count` faces into the server's database, one second apart in creation order.
bool FillFaces(const morvane::orm::Options& options, int64_t count, int devices) {
  auto db = morvane::orm::DB::Open(options, morvane::orm::Logger(morvane::logger::Logger()));
  if (!db) {
    std::fprintf(stderr, "fill: %s\n", db.error().text().c_str());
    return false;
  }
  const auto start = std::chrono::system_clock::now() - std::chrono::seconds(count);
  std::vector<morvane::gat1400::Face> rows;
  for (int64_t done = 0; done < count;) {
    rows.clear();
    for (; done < count && rows.size() < kFillTransaction; ++done) {
      rows.push_back(StoredFace(done, DeviceID(static_cast<int>(done % devices)),
                                morvane::timeutil::Time(start + std::chrono::seconds(done))));
    }
    auto st = (*db)->Transaction([&](morvane::orm::Tx& tx) {
      const std::span<const morvane::gat1400::Face> all(rows);
      return morvane::orm::ForEachBatch(
          rows.size(), [&](size_t begin, size_t n) -> morvane::Status {
            auto sql = morvane::orm::InsertRowsSql(all.subspan(begin, n));
            auto written = tx.Run(std::move(sql).Build(std::source_location::current()), {}, {});
            if (!written) return morvane::Unexpected(written.error());
            return {};
          });
    });
    if (!st) {
      std::fprintf(stderr, "fill: %s\n", st.error().text().c_str());
      return false;
    }
  }
  return true;
}

// A time as both bare databases take it: "2026-12-16 08:30:00+00".
std::string BareTime(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S+00", &tm);
  return text;
}

// The same `count` faces as FillFaces, written into the bare database with its own calls.
bool FillBare(BareDb& db, int64_t count, int devices) {
  const auto start = std::chrono::system_clock::now() - std::chrono::seconds(count);
  for (int64_t done = 0; done < count;) {
    bool ok = db.Exec("BEGIN");
    for (const int64_t end = std::min<int64_t>(count, done + kFillTransaction); done < end;
         ++done) {
      BareRow row;
      row.id = fmt::format("P{:09d}", done);
      row.device_id = DeviceID(static_cast<int>(done % devices));
      row.created_at = BareTime(start + std::chrono::seconds(done));
      row.ext = FaceJson(row.id, row.device_id, fmt::format("images/2001000000/{}_14.jpg", row.id));
      ok = db.Insert(row) && ok;
    }
    if (!db.Exec("COMMIT") || !ok) return false;
  }
  return db.Exec("CREATE INDEX IF NOT EXISTS faces_created_at ON faces (created_at)");
}

// One read connection of the bare readers: a page as the server reads it, the count of every
// row and then 100 rows newest first at the page's offset, every column read.
class BareReader {
 public:
  virtual ~BareReader() = default;
  // Returns false when a statement failed or the page came back empty.
  virtual bool Page(int64_t page) = 0;
};

class BareSqliteReader final : public BareReader {
 public:
  explicit BareSqliteReader(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM faces", -1, &count_, nullptr);
    sqlite3_prepare_v2(db_,
                       "SELECT id, device_id, created_at, updated_at, ext FROM faces "
                       "ORDER BY created_at DESC LIMIT 100 OFFSET ?1",
                       -1, &page_, nullptr);
  }
  ~BareSqliteReader() override {
    sqlite3_finalize(count_);
    sqlite3_finalize(page_);
    sqlite3_close(db_);
  }
  bool Page(int64_t page) override {
    const bool counted = sqlite3_step(count_) == SQLITE_ROW && sqlite3_column_int64(count_, 0) > 0;
    sqlite3_reset(count_);
    sqlite3_bind_int64(page_, 1, (page - 1) * kPageSize);
    int rc = 0;
    int64_t rows = 0;
    size_t bytes = 0;
    while ((rc = sqlite3_step(page_)) == SQLITE_ROW) {
      for (int c = 0; c < 5; ++c) {
        sqlite3_column_text(page_, c);
        bytes += static_cast<size_t>(sqlite3_column_bytes(page_, c));
      }
      ++rows;
    }
    sqlite3_reset(page_);
    return counted && rc == SQLITE_DONE && rows > 0 && bytes > 0;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* page_ = nullptr;
};

class BarePostgresReader final : public BareReader {
 public:
  explicit BarePostgresReader(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    PQclear(PQprepare(conn_, "count", "SELECT COUNT(*) FROM faces", 0, nullptr));
    PQclear(PQprepare(conn_, "page",
                      "SELECT id, device_id, created_at, updated_at, ext FROM faces "
                      "ORDER BY created_at DESC LIMIT 100 OFFSET $1::bigint",
                      1, nullptr));
  }
  ~BarePostgresReader() override { PQfinish(conn_); }
  bool Page(int64_t page) override {
    PGresult* count = PQexecPrepared(conn_, "count", 0, nullptr, nullptr, nullptr, 0);
    const bool counted = PQresultStatus(count) == PGRES_TUPLES_OK && PQntuples(count) == 1;
    PQclear(count);
    const std::string offset = std::to_string((page - 1) * kPageSize);
    const char* values[] = {offset.c_str()};
    PGresult* rows = PQexecPrepared(conn_, "page", 1, values, nullptr, nullptr, 0);
    const bool read = PQresultStatus(rows) == PGRES_TUPLES_OK && PQntuples(rows) > 0;
    PQclear(rows);
    return counted && read;
  }

 private:
  PGconn* conn_;
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
  std::nth_element(v.begin(), v.begin() + i, v.end());
  return v[i];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// Removes every file and folder below `folder`.
void ClearFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e, ec);
}

struct Settings {
  std::string server_binary;
  int64_t faces = 300000;
  int uploaders = 8;
  int readers = 4;
  int devices = 8;
  double seconds = 8;
  int rounds = 3;
  std::string data;  // the image in Base64
};

// What the threads of a mode do. `upload` stores upload number `n`; `read` reads page `page`
// on reader `r`'s connection; `cpu` gives the CPU seconds so far of the side doing the work,
// `gen_cpu` those of the load generator (null for the bare modes).
struct Work {
  std::function<bool(int thread, int64_t n)> upload;
  std::function<bool(int r, int64_t page)> read;
  std::function<double()> cpu, gen_cpu;
};

struct Mode {
  int64_t uploads = 0, pages = 0, failures = 0;
  double seconds = 0;
  std::vector<double> upload_ms, page_ms;
  double cores = 0, gen_cores = -1;
  double upload_rate() const { return seconds > 0 ? uploads / seconds : 0; }
  double page_rate() const { return seconds > 0 ? pages / seconds : 0; }
};

// `s.uploaders` threads upload for `s.seconds`; `readers` more read pages meanwhile, each from
// its own place in the deepest tenth of the stored faces, round and round.
Mode RunMode(const Settings& s, int readers, const Work& work) {
  const int threads = s.uploaders + readers;
  std::vector<std::vector<double>> latencies(threads);
  std::vector<int64_t> failures(threads, 0);
  std::atomic<int64_t> next_upload{0};
  const int64_t deepest = std::max<int64_t>(1, s.faces / kPageSize);
  const int64_t shallowest = std::max<int64_t>(1, deepest - deepest / 10);
  const double cpu = work.cpu();
  const double gen_cpu = work.gen_cpu ? work.gen_cpu() : 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(s.seconds);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const int r = t - s.uploaders;  // the reader's number; negative for an uploader
      int64_t page =
          shallowest + std::max(0, r) * (deepest - shallowest + 1) / std::max(1, readers);
      while (Clock::now() < deadline) {
        const auto t0 = Clock::now();
        bool ok = false;
        if (r >= 0) {
          ok = work.read(r, page);
          page = page >= deepest ? shallowest : page + 1;
        } else {
          ok = work.upload(t, next_upload.fetch_add(1));
        }
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!ok) ++failures[t];
      }
    });
  }
  for (auto& th : pool) th.join();
  Mode m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.cores = (work.cpu() - cpu) / m.seconds;
  if (work.gen_cpu) m.gen_cores = (work.gen_cpu() - gen_cpu) / m.seconds;
  for (int t = 0; t < threads; ++t) {
    auto& into = t < s.uploaders ? m.upload_ms : m.page_ms;
    into.insert(into.end(), latencies[t].begin(), latencies[t].end());
    m.failures += failures[t];
  }
  m.uploads = static_cast<int64_t>(m.upload_ms.size());
  m.pages = static_cast<int64_t>(m.page_ms.size());
  return m;
}

// The HTTP modes: one keep-alive connection per thread.
Mode HttpMode(const Server& server, const Settings& s, int readers, const std::string& token,
              int tag) {
  server.Keepalive(s.devices);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < s.uploaders + readers; ++i) clients.push_back(std::make_unique<Client>());
  const std::string upload_url = server.Url("/VIID/Faces");
  const std::string bearer = "Authorization: Bearer " + token;
  Work work;
  work.upload = [&](int t, int64_t n) {
    std::string reply;
    const std::string device = DeviceID(static_cast<int>(n % s.devices));
    return clients[t]->Post(upload_url, FaceBody(fmt::format("R{}-{}", tag, n), device, s.data),
                            {"User-Identify: " + device}, reply) == 200 &&
           reply.find("\"StatusCode\":0") != std::string::npos;
  };
  work.read = [&](int r, int64_t page) {
    std::string reply;
    const std::string url =
        server.Url(fmt::format("/VIID/Faces?PageRecordNum={}&RecordStartNo={}", kPageSize, page));
    return clients[s.uploaders + r]->Get(url, {bearer}, reply) == 200 &&
           reply.find("\"FaceID\"") != std::string::npos;
  };
  work.cpu = [&] { return CpuSeconds(server.pid()); };
  work.gen_cpu = ProcessCpuSeconds;
  return RunMode(s, readers, work);
}

// The bare modes: the storage work in this process, the readers on their own connections.
Mode BareMode(BareStore& store, std::vector<std::unique_ptr<BareReader>>& bare_readers,
              const Settings& s, int readers, int tag) {
  const auto now = std::chrono::system_clock::now();
  const std::string hour = morvane::gat1400::HourFolder(now);
  const std::string created = BareTime(now);
  Work work;
  work.upload = [&](int, int64_t n) {
    BareRow row;
    row.id = fmt::format("B{}-{}", tag, n);
    row.device_id = DeviceID(static_cast<int>(n % s.devices));
    row.created_at = created;
    row.ext = FaceJson(row.id, row.device_id, fmt::format("images/{}/{}_14.jpg", hour, row.id));
    const std::string id = row.id;
    return store.Store(hour, id, s.data, std::move(row));
  };
  work.read = [&](int r, int64_t page) { return bare_readers[r]->Page(page); };
  work.cpu = ProcessCpuSeconds;
  return RunMode(s, readers, work);
}

void Print(const char* name, int round, const Mode& m) {
  const std::string gen = m.gen_cores < 0 ? "-" : fmt::format("{:.2f}", m.gen_cores);
  std::printf("%-8s %5d %10.0f %8.2f %8.2f %8.1f %8.1f %8.2f %8s %7lld\n", name, round,
              m.upload_rate(), Percentile(m.upload_ms, 0.5), Percentile(m.upload_ms, 0.99),
              m.page_rate(), Percentile(m.page_ms, 0.5), m.cores, gen.c_str(),
              static_cast<long long>(m.failures));
  std::fflush(stdout);
}

bool RunDatabase(const Settings& s, const std::string& db, const fs::path& work) {
  const fs::path bare_dir = work / "bare";
  fs::create_directories(bare_dir / "images");
  std::string dsn = "configs/data.db";
  morvane::orm::Options fill;
  std::string bare_target;
  std::unique_ptr<BareDb> bare_db;
  if (db == "postgres") {
    static int counter = 0;
    const std::string base = fmt::format("readers_{}_{}", ::getpid(), counter++);
    if (!CreatePostgresDatabase(base + "_server") || !CreatePostgresDatabase(base + "_bare")) {
      std::fprintf(stderr, "postgres: run under scripts/with-postgres.sh\n");
      return false;
    }
    dsn = PostgresUrl(base + "_server");
    fill.dialect = morvane::orm::Dialect::kPostgres;
    fill.target = dsn;
    bare_target = PostgresUrl(base + "_bare");
    bare_db = std::make_unique<BarePostgres>(bare_target, true);
  } else {
    fill.target = (work / "server" / "configs" / "data.db").string();
    bare_target = (bare_dir / "data.db").string();
    bare_db = std::make_unique<BareSqlite>(bare_target);
  }
  Server server(s.server_binary, work / "server", dsn);
  if (!server.ready()) {
    std::fprintf(stderr, "the server did not start; see %s/server/stderr.txt\n", work.c_str());
    return false;
  }
  const auto fill_start = Clock::now();
  if (!FillFaces(fill, s.faces, s.devices) || !server.SetUpDevices(s.devices)) return false;
  if (!FillBare(*bare_db, s.faces, s.devices)) {
    std::fprintf(stderr, "fill: the bare database refused its rows\n");
    return false;
  }
  if (db == "postgres") {
    // The statistics autovacuum would gather soon after such a fill, for both planners.
    BarePostgres server_db(dsn, false);
    if (!server_db.Exec("ANALYZE") || !bare_db->Exec("ANALYZE")) return false;
  }
  std::printf("\n== %s: %lld faces stored in each database (%.1f s); %d uploaders, %d readers\n",
              db.c_str(), static_cast<long long>(s.faces),
              std::chrono::duration<double>(Clock::now() - fill_start).count(), s.uploaders,
              s.readers);
  BareStore store(std::move(bare_db), (bare_dir / "images").string());
  std::vector<std::unique_ptr<BareReader>> bare_readers;
  for (int i = 0; i < s.readers; ++i) {
    if (db == "postgres") {
      bare_readers.push_back(std::make_unique<BarePostgresReader>(bare_target));
    } else {
      bare_readers.push_back(std::make_unique<BareSqliteReader>(bare_target));
    }
  }
  auto token = morvane::web::NewToken(1, 0, 0, "admin", kSigningKey, std::chrono::hours(4));
  if (!token) return false;
  std::printf("%-8s %5s %10s %8s %8s %8s %8s %8s %8s %7s\n", "mode", "round", "uploads/s", "p50 ms",
              "p99 ms", "pages/s", "page p50", "cpu", "gen cpu", "failed");
  std::vector<double> alone_rates, reading_rates, shares, page_p50;
  std::vector<double> bare_rates, bare_reading_rates, bare_shares, bare_page_p50;
  static int tag = 0;
  for (int r = 0; r < s.rounds; ++r) {
    Mode alone, reading, bare, bare_reading;
    for (int step = 0; step < 4; ++step) {
      switch ((r + step) % 4) {
        case 0:
          ClearFolder(server.images());
          alone = HttpMode(server, s, 0, *token, ++tag);
          Print("alone", r + 1, alone);
          break;
        case 1:
          ClearFolder(server.images());
          reading = HttpMode(server, s, s.readers, *token, ++tag);
          Print("readers", r + 1, reading);
          break;
        case 2:
          ClearFolder(bare_dir / "images");
          bare = BareMode(store, bare_readers, s, 0, ++tag);
          Print("bare", r + 1, bare);
          break;
        default:
          ClearFolder(bare_dir / "images");
          bare_reading = BareMode(store, bare_readers, s, s.readers, ++tag);
          Print("bare+rd", r + 1, bare_reading);
          break;
      }
    }
    const auto share = [](const Mode& with, const Mode& without) {
      return without.upload_rate() > 0 ? with.upload_rate() / without.upload_rate() : 0;
    };
    alone_rates.push_back(alone.upload_rate());
    reading_rates.push_back(reading.upload_rate());
    shares.push_back(share(reading, alone));
    page_p50.push_back(Percentile(reading.page_ms, 0.5));
    bare_rates.push_back(bare.upload_rate());
    bare_reading_rates.push_back(bare_reading.upload_rate());
    bare_shares.push_back(share(bare_reading, bare));
    bare_page_p50.push_back(Percentile(bare_reading.page_ms, 0.5));
  }
  std::printf(
      "medians (%s): server alone %.0f uploads/s, with readers %.0f, share %.2f, page p50 "
      "%.1f ms; bare alone %.0f uploads/s, with readers %.0f, share %.2f, page p50 %.1f ms\n",
      db.c_str(), Median(alone_rates), Median(reading_rates), Median(shares), Median(page_p50),
      Median(bare_rates), Median(bare_reading_rates), Median(bare_shares), Median(bare_page_p50));
  ClearFolder(server.images());
  ClearFolder(bare_dir / "images");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  s.server_binary = Flag(argc, argv, "server", "");
  s.faces = std::max<int64_t>(kPageSize, std::stoll(Flag(argc, argv, "faces", "300000")));
  s.uploaders = std::max(1, std::stoi(Flag(argc, argv, "uploaders", "8")));
  s.readers = std::max(0, std::stoi(Flag(argc, argv, "readers", "4")));
  s.devices = std::max(1, std::stoi(Flag(argc, argv, "devices", "8")));
  s.seconds = std::stod(Flag(argc, argv, "seconds", "8"));
  s.rounds = std::max(1, std::stoi(Flag(argc, argv, "rounds", "3")));
  const size_t image_kb = std::max(1, std::stoi(Flag(argc, argv, "image-kb", "100")));
  if (s.server_binary.empty()) {
    std::fprintf(stderr, "usage: reader_writer_bench --server=path/to/morvane [...]\n");
    return 2;
  }
  std::string work = Flag(argc, argv, "work", "");
  const bool own_work = work.empty();
  if (own_work) {
    std::string pattern = (fs::temp_directory_path() / "reader-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    work = pattern;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string jpeg = MakeJpeg(image_kb * 1024);
  s.data = morvane::base64::Encode(jpeg);
  std::printf("image: JPEG of %zu bytes; %d devices; work folder %s\n", jpeg.size(), s.devices,
              work.c_str());
  int status = 0;
  int setup = 0;
  for (const auto& db : SplitList(Flag(argc, argv, "db", "sqlite"))) {
    const fs::path folder = fs::path(work) / fmt::format("setup{}", setup++);
    if (!RunDatabase(s, db, folder)) status = 1;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  curl_global_cleanup();
  if (own_work) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return status;
}
