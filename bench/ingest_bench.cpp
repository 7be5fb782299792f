// Face ingestion over HTTP against the same storage work done directly, in one run.
//
//   ingest_bench --server=build/release/morvane [--db=sqlite,postgres] [--prefill=0,200000]
//                [--concurrency=16,64] [--seconds=8] [--rounds=3] [--devices=16]
//                [--max-requests=100000] [--settle=30] [--work=/tmp/folder]
//                [--cpu-profile=/tmp/ingest.prof] [--server-env=NAME=value,...]
//
// Per database and pre-fill: a fresh server (its own folder; SQLite file, or a new database on
// the PostgreSQL that scripts/with-postgres.sh exports), its image folder and the baseline's
// pre-filled with that many 512-byte files in old hour folders. Then, per concurrency level
// and round, in alternating order:
//   http   that many keep-alive connections POST /VIID/Faces, one face with its own ID and one
//          real JPEG of about 100 KB a request, spread over the registered devices;
//   limit  the baseline (bench/ingest/bare_store.h): the same decode, file write and row insert
//          done with OpenSSL, open/write and SQLite's or libpq's calls, rows committed in
//          groups of up to 64 by one writer thread, on as many threads as connections.
// Each level prints objects/s, p50/p99 latency, CPU milliseconds per face of the server (http)
// or of the baseline (limit), of the load generator (gen), and the server's sampled memory.
// After the rounds, the server idles for --settle seconds and its resident memory is sampled.
// Files the levels wrote are removed between levels; the pre-fill stays. Every loop is bounded
// by --seconds and --max-requests; only loopback addresses are used. With --cpu-profile, each
// setup's server writes a gperftools CPU profile to that path with "-<setup>" appended (read
// it with google-pprof from Debian's google-perftools). --server-env adds entries to the
// server's environment only (an allocator setting, say), never to the benchmark's own.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench/ingest/bare_store.h"
#include "bench/ingest/bench_support.h"
#include "bench/ingest/server_process.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kPrefillPrefix[] = "2001";  // hour folders of the pre-fill: year 2001

struct Level {
  int concurrency = 0;
  int64_t objects = 0;
  int64_t failures = 0;
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double cpu_ms_per_face = 0;  // the server's (http) or the baseline's (limit)
  double gen_ms_per_face = 0;  // the load generator's (http)
  int64_t peak_rss_kib = 0;    // the server's, sampled during the level (http)
  double rate() const { return seconds > 0 ? objects / seconds : 0; }
};

double Percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
  std::nth_element(v.begin(), v.begin() + i, v.end());
  return v[i];
}

// Runs `op(worker, n)` on `threads` threads until `seconds` pass or `max_ops` ran; `op`
// returns false for a failure.
template <class Op>
Level RunLevel(int threads, double seconds, int64_t max_ops, Op&& op) {
  std::atomic<int64_t> next{0};
  std::vector<std::vector<double>> latencies(threads);
  std::vector<int64_t> failures(threads, 0);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      latencies[t].reserve(1 << 16);
      while (Clock::now() < deadline) {
        const int64_t n = next.fetch_add(1);
        if (n >= max_ops) break;
        const auto t0 = Clock::now();
        const bool ok = op(t, n);
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!ok) ++failures[t];
      }
    });
  }
  for (auto& th : pool) th.join();
  Level level;
  level.concurrency = threads;
  level.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (int t = 0; t < threads; ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    level.failures += failures[t];
  }
  level.objects = static_cast<int64_t>(all.size()) - level.failures;
  level.p50_ms = Percentile(all, 0.50);
  level.p99_ms = Percentile(all, 0.99);
  return level;
}

Level HttpLevel(const Server& server, int devices, int concurrency, double seconds, int64_t max_ops,
                const std::string& data, int tag) {
  server.Keepalive(devices);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < concurrency; ++i) clients.push_back(std::make_unique<Client>());
  std::atomic<bool> sampling{true};
  std::atomic<int64_t> peak{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      peak.store(std::max(peak.load(), StatusKiB(server.pid(), "VmRSS:")));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string url = server.Url("/VIID/Faces");
  const double server_cpu = CpuSeconds(server.pid());
  const double own_cpu = ProcessCpuSeconds();
  Level level = RunLevel(concurrency, seconds, max_ops, [&](int worker, int64_t n) {
    const std::string device = DeviceID(static_cast<int>(n % devices));
    const std::string body = FaceBody(fmt::format("H{}-{}", tag, n), device, data);
    std::string reply;
    const long status = clients[worker]->Post(url, body, {"User-Identify: " + device}, reply);
    return status == 200 && reply.find("\"StatusCode\":0") != std::string::npos;
  });
  const double objects = std::max<int64_t>(level.objects, 1);
  level.cpu_ms_per_face = (CpuSeconds(server.pid()) - server_cpu) * 1000 / objects;
  level.gen_ms_per_face = (ProcessCpuSeconds() - own_cpu) * 1000 / objects;
  sampling.store(false);
  sampler.join();
  level.peak_rss_kib = peak.load();
  return level;
}

Level LimitLevel(BareStore& store, int devices, int concurrency, double seconds, int64_t max_ops,
                 const std::string& data, int tag) {
  const std::string hour = morvane::gat1400::HourFolder(std::chrono::system_clock::now());
  const double own_cpu = ProcessCpuSeconds();
  Level level = RunLevel(concurrency, seconds, max_ops, [&](int, int64_t n) {
    BareRow row;
    row.id = fmt::format("L{}-{}", tag, n);
    row.device_id = DeviceID(static_cast<int>(n % devices));
    row.created_at = "2026-12-16 08:30:00+08:00";
    const std::string path = fmt::format("images/{}/{}_14.jpg", hour, row.id);
    row.ext = FaceJson(row.id, row.device_id, path);
    return store.Store(hour, row.id, data, std::move(row));
  });
  level.cpu_ms_per_face =
      (ProcessCpuSeconds() - own_cpu) * 1000 / std::max<int64_t>(level.objects, 1);
  return level;
}

// `count` files of 512 bytes in hour folders of 1,000 files each.
void Prefill(const fs::path& folder, int64_t count) {
  const std::string bytes(512, 'p');
  for (int64_t i = 0; i < count; ++i) {
    const fs::path dir =
        folder / fmt::format("{}{:06d}", kPrefillPrefix, static_cast<int>(i / 1000));
    if (i % 1000 == 0) fs::create_directories(dir);
    const std::string path = (dir / fmt::format("P{}_14.jpg", i)).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, bytes.data(), bytes.size());
      ::close(fd);
    }
  }
}

// Removes what the levels wrote; the pre-fill stays.
void ClearWritten(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(kPrefillPrefix, 0) != 0) fs::remove_all(e, ec);
  }
}

void Print(const char* mode, int round, const Level& l) {
  std::printf("%-6s %5d %5d %10.0f %8.2f %8.2f %8.2f %8.2f %9.0f %7lld\n", mode, round,
              l.concurrency, l.rate(), l.p50_ms, l.p99_ms, l.cpu_ms_per_face, l.gen_ms_per_face,
              l.peak_rss_kib / 1024.0, static_cast<long long>(l.failures));
  std::fflush(stdout);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;  // even counts: mean of the middle two
}

struct Rounds {
  std::vector<double> http, limit, ratio, p50, p99, cpu, gen, limit_cpu;
  std::vector<double> other, other_ratio, other_cpu;  // --other: that server's figures
};

struct Settings {
  std::string server_binary;
  std::string other_binary;  // a second server (an older build, say) measured in the same rounds
  int devices = 16;
  double seconds = 8;
  int64_t max_ops = 100000;
  int rounds = 3;
  double settle = 30;
  std::vector<int> levels;
  std::string data;
  std::string cpu_profile;
  std::vector<std::string> server_env;
};

// A server of `binary` in work/`name`, its devices set up; nullptr (said why) when it could
// not be set up.
std::unique_ptr<Server> StartServer(const Settings& s, const std::string& binary,
                                    const fs::path& work, const std::string& name,
                                    const std::string& dsn, int setup) {
  std::vector<std::string> env = s.server_env;
  if (!s.cpu_profile.empty())
    env.push_back(fmt::format("CPUPROFILE={}-{}-{}", s.cpu_profile, name, setup));
  auto server = std::make_unique<Server>(binary, work / name, dsn, env);
  if (!server->ready() || !server->SetUpDevices(s.devices)) {
    std::fprintf(stderr, "the server could not be set up; see %s/%s/stderr.txt\n", work.c_str(),
                 name.c_str());
    return nullptr;
  }
  return server;
}

// One database and pre-fill: returns false when it could not be set up.
bool RunSetup(const Settings& s, const std::string& db, int64_t prefill, const fs::path& work,
              int setup) {
  const fs::path limit_dir = work / "limit";
  fs::create_directories(limit_dir / "images");
  std::string server_dsn = "configs/data.db";
  std::string other_dsn = "configs/data.db";
  std::unique_ptr<BareDb> bare_db;
  if (db == "postgres") {
    static int counter = 0;
    const std::string base = fmt::format("ingest_{}_{}", ::getpid(), counter++);
    if (!CreatePostgresDatabase(base + "_server") || !CreatePostgresDatabase(base + "_limit") ||
        (!s.other_binary.empty() && !CreatePostgresDatabase(base + "_other"))) {
      std::fprintf(stderr, "postgres: run under scripts/with-postgres.sh\n");
      return false;
    }
    server_dsn = PostgresUrl(base + "_server");
    other_dsn = PostgresUrl(base + "_other");
    bare_db = std::make_unique<BarePostgres>(PostgresUrl(base + "_limit"), true);
  } else {
    bare_db = std::make_unique<BareSqlite>((limit_dir / "data.db").string());
  }
  BareStore store(std::move(bare_db), (limit_dir / "images").string());

  const auto fill_start = Clock::now();
  Prefill(work / "server" / "images", prefill);
  if (!s.other_binary.empty()) Prefill(work / "other" / "images", prefill);
  Prefill(limit_dir / "images", prefill);
  std::printf("\n== %s, %lld files pre-filled (%.1f s)\n", db.c_str(),
              static_cast<long long>(prefill),
              std::chrono::duration<double>(Clock::now() - fill_start).count());

  std::unique_ptr<Server> server, other;
  if (!s.server_binary.empty()) {
    server = StartServer(s, s.server_binary, work, "server", server_dsn, setup);
    if (!server) return false;
  }
  if (server && !s.other_binary.empty()) {
    other = StartServer(s, s.other_binary, work, "other", other_dsn, setup);
    if (!other) return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t idle_kib = server ? StatusKiB(server->pid(), "VmRSS:") : 0;

  std::printf("%-6s %5s %5s %10s %8s %8s %8s %8s %9s %7s\n", "mode", "round", "conc", "objects/s",
              "p50 ms", "p99 ms", "cpu ms", "gen ms", "RSS MiB", "failed");
  std::vector<Rounds> rounds(s.levels.size());
  static int tag = 0;
  // The modes of a round in rotating order, so that none always runs first.
  const int modes = other ? 3 : 2;
  for (int r = 0; r < s.rounds; ++r) {
    for (size_t i = 0; i < s.levels.size(); ++i) {
      Level http, limit, second;
      for (int step = 0; step < modes; ++step) {
        const int mode = (r + step) % modes;
        if (mode == 0) {
          if (!server) continue;
          ClearWritten(server->images());
          http = HttpLevel(*server, s.devices, s.levels[i], s.seconds, s.max_ops, s.data, ++tag);
          Print("http", r + 1, http);
        } else if (mode == 1) {
          ClearWritten(limit_dir / "images");
          limit = LimitLevel(store, s.devices, s.levels[i], s.seconds, s.max_ops, s.data, ++tag);
          Print("limit", r + 1, limit);
        } else {
          ClearWritten(other->images());
          second = HttpLevel(*other, s.devices, s.levels[i], s.seconds, s.max_ops, s.data, ++tag);
          Print("other", r + 1, second);
        }
      }
      Rounds& m = rounds[i];
      m.limit.push_back(limit.rate());
      m.limit_cpu.push_back(limit.cpu_ms_per_face);
      if (server) {
        m.http.push_back(http.rate());
        m.ratio.push_back(limit.rate() > 0 ? http.rate() / limit.rate() : 0);
        m.p50.push_back(http.p50_ms);
        m.p99.push_back(http.p99_ms);
        m.cpu.push_back(http.cpu_ms_per_face);
        m.gen.push_back(http.gen_ms_per_face);
      }
      if (other) {
        m.other.push_back(second.rate());
        m.other_ratio.push_back(second.rate() > 0 ? http.rate() / second.rate() : 0);
        m.other_cpu.push_back(second.cpu_ms_per_face);
      }
    }
  }

  std::printf("\nmedians (%s, %lld pre-filled)\n%5s %10s %10s %7s %8s %8s %8s %8s %8s\n",
              db.c_str(), static_cast<long long>(prefill), "conc", "http/s", "limit/s", "share",
              "p50 ms", "p99 ms", "srv cpu", "gen cpu", "lim cpu");
  for (size_t i = 0; i < s.levels.size(); ++i) {
    const Rounds& m = rounds[i];
    std::printf("%5d %10.0f %10.0f %7.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", s.levels[i],
                Median(m.http), Median(m.limit), Median(m.ratio), Median(m.p50), Median(m.p99),
                Median(m.cpu), Median(m.gen), Median(m.limit_cpu));
  }
  if (other) {
    std::printf("\nagainst --other (same rounds)\n%5s %10s %10s %9s %8s %8s\n", "conc", "http/s",
                "other/s", "of other", "srv cpu", "oth cpu");
    for (size_t i = 0; i < s.levels.size(); ++i) {
      const Rounds& m = rounds[i];
      std::printf("%5d %10.0f %10.0f %9.2f %8.2f %8.2f\n", s.levels[i], Median(m.http),
                  Median(m.other), Median(m.other_ratio), Median(m.cpu), Median(m.other_cpu));
    }
  }
  if (server) {
    const int64_t peak = StatusKiB(server->pid(), "VmHWM:");
    std::printf("server memory: idle %.0f MiB, peak %.0f MiB;", idle_kib / 1024.0, peak / 1024.0);
    const auto settle_start = Clock::now();
    for (double mark : {5.0, 10.0, 30.0, 60.0}) {
      if (mark > s.settle) break;
      std::this_thread::sleep_until(settle_start + std::chrono::duration<double>(mark));
      std::printf(" after %.0f s idle %.0f MiB;", mark,
                  StatusKiB(server->pid(), "VmRSS:") / 1024.0);
    }
    std::printf("\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  s.server_binary = Flag(argc, argv, "server", "");
  s.other_binary = Flag(argc, argv, "other", "");
  s.devices = std::max(1, std::stoi(Flag(argc, argv, "devices", "16")));
  s.seconds = std::stod(Flag(argc, argv, "seconds", "8"));
  s.max_ops = std::stoll(Flag(argc, argv, "max-requests", "100000"));
  s.rounds = std::max(1, std::stoi(Flag(argc, argv, "rounds", "3")));
  s.settle = std::stod(Flag(argc, argv, "settle", "30"));
  s.cpu_profile = Flag(argc, argv, "cpu-profile", "");
  s.server_env = SplitList(Flag(argc, argv, "server-env", ""));
  for (const auto& c : SplitList(Flag(argc, argv, "concurrency", "16,64"))) {
    s.levels.push_back(std::stoi(c));
  }
  const auto dbs = SplitList(Flag(argc, argv, "db", "sqlite"));
  const auto prefills = SplitList(Flag(argc, argv, "prefill", "0,200000"));
  std::string work = Flag(argc, argv, "work", "");
  const bool own_work = work.empty();
  if (own_work) {
    std::string pattern = (fs::temp_directory_path() / "ingest-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    work = pattern;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string jpeg = MakeJpeg(100 * 1024);
  s.data = morvane::base64::Encode(jpeg);
  std::printf("image: JPEG of %zu bytes (%zu in Base64); %d devices; work folder %s\n", jpeg.size(),
              s.data.size(), s.devices, work.c_str());

  int status = 0;
  int setup = 0;
  for (const auto& db : dbs) {
    for (const auto& prefill : prefills) {
      const fs::path folder = fs::path(work) / fmt::format("setup{}", setup);
      if (!RunSetup(s, db, std::stoll(prefill), folder, setup)) status = 1;
      ++setup;
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
  curl_global_cleanup();
  if (own_work) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return status;
}
