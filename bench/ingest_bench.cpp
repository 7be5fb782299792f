// Face ingestion over HTTP against its in-process limit, in one run.
//
//   ingest_bench --server=build/release/morvane [--devices=16] [--seconds=8] [--rounds=3]
//                [--concurrency=1,4,16,64] [--max-requests=20000] [--work=/tmp/folder]
//
// HTTP: starts the server from a folder of its own (SQLite, images below it), creates the
// devices through the console API, registers each with digest authentication, and then, per
// concurrency level, keeps that many keep-alive connections busy with POST /VIID/Faces, one
// face with one real JPEG of about 100 KB per request, each from one of the devices.
// Limit: the same face lists taken in by the view library's Core directly (Base64 decode, file
// write, row insert through the same database store on its own SQLite file), on as many
// threads as the level has connections.
//
// Prints, per round, level and mode, objects per second, MB of request body per second, p50
// and p99 latency and the server's sampled memory; then per level the medians over the rounds
// and the median share of the limit that HTTP reached; then the server's peak memory. Without
// --server only the limit runs. A work folder the bench made itself is removed at the end. Every
// loop is bounded by --seconds and --max-requests; only loopback addresses are used.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/config/config.h"
#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/db/db.h"
#include "pkg/base64/base64.h"
#include "pkg/json/json.h"
#include "pkg/testutil/net.h"
#include "pkg/web/token.h"

extern char** environ;

using namespace morvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kSigningKey[] = "ingest-bench-signing-key";
constexpr char kDevicePassword[] = "Bench#Device1";

std::string Flag(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string part = text.substr(pos, comma == std::string::npos ? text.npos : comma - pos);
    if (!part.empty()) out.push_back(std::stoi(part));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// A real JPEG of about `target` bytes: a smooth picture with grain, its quality searched.
std::string MakeJpeg(size_t target) {
  const int w = 1280, h = 720;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<unsigned char>(std::clamp(x * 255 / w + grain(rng), 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(y * 255 / h + grain(rng), 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(128 + grain(rng), 0, 255));
    }
  }
  tjhandle tj = tjInitCompress();
  std::string best;
  for (int quality = 95; quality >= 10; quality -= 5) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
    best.assign(reinterpret_cast<char*>(out), size);
    tjFree(out);
    if (best.size() <= target) break;
  }
  tjDestroy(tj);
  return best;
}

std::string DeviceID(int n) { return fmt::format("3402000000119{:07d}", n + 1); }

std::string FaceBody(const std::string& face_id, const std::string& device,
                     const std::string& data) {
  return fmt::format(
      R"({{"FaceListObject":{{"FaceObject":[{{"FaceID":"{}","DeviceID":"{}","InfoKind":1,)"
      R"("SourceID":"{}","LeftTopX":10,"LeftTopY":10,"RightBtmX":90,"RightBtmY":120,)"
      R"("SubImageList":{{"SubImageInfoObject":[{{"ImageID":"{}","EventSort":1,"DeviceID":"{}",)"
      R"("Type":"14","FileFormat":"Jpeg","ShotTime":"20261216083000","Width":1280,)"
      R"("Height":720,"Data":"{}"}}]}}}}]}}}})",
      face_id, device, face_id, face_id, device, data);
}

struct Level {
  int concurrency = 0;
  int64_t objects = 0;
  int64_t failures = 0;
  int64_t body_bytes = 0;
  double seconds = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  int64_t peak_rss_kib = 0;  // the server's, sampled during the level (HTTP only)
};

double Percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
  std::nth_element(v.begin(), v.begin() + i, v.end());
  return v[i];
}

// Runs `op(worker, n)` on `threads` threads until `seconds` pass or `max_ops` ran; `op`
// returns the body bytes it sent, or -1 for a failure.
template <class Op>
Level RunLevel(int threads, double seconds, int64_t max_ops, Op&& op) {
  std::atomic<int64_t> next{0};
  std::vector<std::vector<double>> latencies(threads);
  std::vector<int64_t> bytes(threads, 0), failures(threads, 0);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (Clock::now() < deadline) {
        const int64_t n = next.fetch_add(1);
        if (n >= max_ops) break;
        const auto t0 = Clock::now();
        const int64_t sent = op(t, n);
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (sent < 0) {
          ++failures[t];
        } else {
          bytes[t] += sent;
        }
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
    level.body_bytes += bytes[t];
    level.failures += failures[t];
  }
  level.objects = static_cast<int64_t>(all.size()) - level.failures;
  level.p50_ms = Percentile(all, 0.50);
  level.p99_ms = Percentile(all, 0.99);
  return level;
}

// ---- The server under load ----

int64_t StatusKiB(pid_t pid, const char* field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  }
  return 0;
}

class Server {
 public:
  Server(const std::string& binary, const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder / "configs");
    fs::copy_file(binary, folder / "morvane", fs::copy_options::overwrite_existing);
    port_ = testutil::FreeLoopbackPort();
    std::ofstream(folder / "configs" / "config.toml") << fmt::format(R"(title = "bench"
[server]
debug = false
[server.http]
addr = "127.0.0.1:{0}"
jwt_secret = "{1}"
verification_code = true
[server.db]
dsn = "configs/data.db"
max_idle_conns = 5
max_open_conns = 10
conn_max_lifetime = "1h30m"
slow_threshold = "2s"
[default_user]
username = "admin"
password = "Bench@Admin#2026"
[special_user]
s_platform_id = []
[gat1400]
server_id = "34020000005030000001"
host = "127.0.0.1"
port = "{0}"
prefix_dir = "images"
max_size = 1048576
overflow_clean_num = 2
auto_register = false
[gat1400.cascade]
password = "Bench#Cascade9"
)",
                                                                     port_, kSigningKey);
    const std::string program = (folder / "morvane").string();
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string log = (folder / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ready_ = pid_ > 0 && testutil::WaitForListener(port_, std::chrono::seconds(30));
  }
  ~Server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  std::string Url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  // Empties the image folder between levels, so every level writes into the same state.
  void ClearImages() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_ / "images", ec)) fs::remove_all(e, ec);
  }

 private:
  fs::path folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One keep-alive connection of a worker.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {}
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // POSTs `body`; returns the status (0 when the request failed) and fills `reply`.
  long Post(const std::string& url, const std::string& body,
            const std::vector<std::string>& headers, std::string& reply,
            const char* digest_password = nullptr, const std::string& user = "") {
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    list = curl_slist_append(list, "Content-Type: application/json");
    list = curl_slist_append(list, "Expect:");
    reply.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
    if (digest_password != nullptr) {
      curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
      curl_easy_setopt(curl_, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(curl_, CURLOPT_PASSWORD, digest_password);
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    }
    long status = 0;
    if (curl_easy_perform(curl_) == CURLE_OK) {
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(list);
    return status;
  }

 private:
  CURL* curl_;
};

bool SetUpDevices(const Server& server, int devices) {
  auto token = web::NewToken(1, 0, 0, "admin", kSigningKey, std::chrono::hours(1));
  if (!token) return false;
  Client client;
  std::string reply;
  for (int i = 0; i < devices; ++i) {
    const std::string id = DeviceID(i);
    const std::string create = fmt::format(
        R"({{"ApeID":"{0}","Name":"bench camera {1}","Password":"{2}","UserId":"{0}"}})", id, i,
        kDevicePassword);
    if (client.Post(server.Url("/devices"), create, {"Authorization: Bearer " + *token}, reply) !=
        200) {
      std::fprintf(stderr, "create %s: %s\n", id.c_str(), reply.c_str());
      return false;
    }
    const std::string reg = fmt::format(R"({{"RegisterObject":{{"DeviceID":"{}"}}}})", id);
    if (client.Post(server.Url("/VIID/System/Register"), reg, {"User-Identify: " + id}, reply,
                    kDevicePassword, id) != 200) {
      std::fprintf(stderr, "register %s: %s\n", id.c_str(), reply.c_str());
      return false;
    }
  }
  return true;
}

void Keepalive(const Server& server, int devices) {
  Client client;
  std::string reply;
  for (int i = 0; i < devices; ++i) {
    const std::string id = DeviceID(i);
    client.Post(server.Url("/VIID/System/Keepalive"),
                fmt::format(R"({{"KeepaliveObject":{{"DeviceID":"{}"}}}})", id),
                {"User-Identify: " + id}, reply);
  }
}

Level HttpLevel(const Server& server, int devices, int concurrency, double seconds, int64_t max_ops,
                const std::string& data, int round) {
  Keepalive(server, devices);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < concurrency; ++i) clients.push_back(std::make_unique<Client>());
  std::atomic<bool> sampling{true};
  std::atomic<int64_t> peak{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      peak.store(std::max(peak.load(), StatusKiB(server.pid(), "VmRSS:")));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const std::string url = server.Url("/VIID/Faces");
  Level level = RunLevel(concurrency, seconds, max_ops, [&](int worker, int64_t n) -> int64_t {
    const std::string device = DeviceID(static_cast<int>(n % devices));
    const std::string body = FaceBody(fmt::format("H{}-{}", round, n), device, data);
    std::string reply;
    const long status = clients[worker]->Post(url, body, {"User-Identify: " + device}, reply);
    if (status != 200 || reply.find("\"StatusCode\":0") == std::string::npos) return -1;
    return static_cast<int64_t>(body.size());
  });
  sampling.store(false);
  sampler.join();
  level.peak_rss_kib = peak.load();
  return level;
}

// ---- The in-process limit ----

struct Limit {
  std::shared_ptr<gat1400::Core> core;
  fs::path images;
};

Result<Limit> NewLimit(const fs::path& folder) {
  fs::create_directories(folder);
  config::DB db_config;
  db_config.dsn = "data.db";
  db_config.max_idle_conns = 5;
  db_config.max_open_conns = 10;
  db_config.slow_threshold = std::chrono::seconds(2);
  auto db = db::SetupDB(db_config, folder);
  if (!db) return Unexpected(db.error());
  auto store = std::make_shared<gat1400db::DB>(*db);
  if (auto st = store->AutoMigrate(true); !st) return Unexpected(st.error());
  Limit limit;
  limit.images = folder / "images";
  auto writer = std::make_shared<gat1400::LocalWriter>(limit.images.string(), 1048576,
                                                       std::make_shared<gat1400::DeleteLocal>(), 2);
  gat1400::CoreOptions options;
  options.start_loops = false;
  auto core = gat1400::NewCore("34020000005030000001", store, writer, nullptr, {}, options);
  if (!core) return Unexpected(core.error());
  limit.core = *core;
  return limit;
}

Level LimitLevel(const Limit& limit, int devices, int concurrency, double seconds, int64_t max_ops,
                 const std::string& data, int round) {
  gat1400::FaceList model;
  (void)json::Decode(FaceBody("model", DeviceID(0), data), model);
  const gat1400::FaceObject& face = *model.FaceListObject.FaceObject.at(0);
  return RunLevel(concurrency, seconds, max_ops, [&](int, int64_t n) -> int64_t {
    gat1400::FaceList list;
    auto copy = std::make_shared<gat1400::FaceObject>(face);
    copy->FaceID = fmt::format("L{}-{}", round, n);
    // Each face its own file, as over HTTP: the folder grows the same way.
    copy->SubImageList.SubImageInfoObject.at(0).ImageID = copy->FaceID;
    copy->DeviceID = DeviceID(static_cast<int>(n % devices));
    list.FaceListObject.FaceObject.push_back(std::move(copy));
    auto out = limit.core->objects().Collect(list);
    const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
    if (entries.size() != 1 || entries[0].StatusCode != 0) return -1;
    return static_cast<int64_t>(data.size());
  });
}

void ClearFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e, ec);
}

void Print(const char* mode, int round, const Level& l) {
  const double rate = l.objects / l.seconds;
  std::printf("%-6s %5d %5d %10.0f %8.1f %8.2f %8.2f %9s %8lld\n", mode, round, l.concurrency, rate,
              l.body_bytes / l.seconds / 1e6, l.p50_ms, l.p99_ms,
              l.peak_rss_kib > 0 ? fmt::format("{:.0f}", l.peak_rss_kib / 1024.0).c_str() : "-",
              static_cast<long long>(l.failures));
}

double Rate(const Level& l) { return l.seconds > 0 ? l.objects / l.seconds : 0; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What one level measured in every round.
struct Rounds {
  std::vector<double> http, limit, ratio;
};

void PrintSummary(const std::vector<int>& levels, const std::vector<Rounds>& rounds,
                  bool with_http) {
  std::printf("\nmedians over the rounds\n%5s %12s %12s %12s\n", "conc", "http obj/s",
              "limit obj/s", "http/limit");
  for (size_t i = 0; i < levels.size(); ++i) {
    if (with_http) {
      std::printf("%5d %12.0f %12.0f %12.2f\n", levels[i], Median(rounds[i].http),
                  Median(rounds[i].limit), Median(rounds[i].ratio));
    } else {
      std::printf("%5d %12s %12.0f %12s\n", levels[i], "-", Median(rounds[i].limit), "-");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string server_binary = Flag(argc, argv, "server", "");
  const int devices = std::max(1, std::stoi(Flag(argc, argv, "devices", "16")));
  const double seconds = std::stod(Flag(argc, argv, "seconds", "8"));
  const int64_t max_ops = std::stoll(Flag(argc, argv, "max-requests", "20000"));
  const int round_count = std::max(1, std::stoi(Flag(argc, argv, "rounds", "3")));
  const std::vector<int> levels = ParseList(Flag(argc, argv, "concurrency", "1,4,16,64"));
  std::string work = Flag(argc, argv, "work", "");
  const bool own_work = work.empty();
  if (own_work) {
    std::string pattern = (fs::temp_directory_path() / "ingest-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    work = pattern;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const std::string jpeg = MakeJpeg(100 * 1024);
  const std::string data = base64::Encode(jpeg);
  std::printf("image: JPEG of %zu bytes (%zu in Base64); %d devices; work folder %s\n", jpeg.size(),
              data.size(), devices, work.c_str());

  auto limit = NewLimit(fs::path(work) / "limit");
  if (!limit) {
    std::fprintf(stderr, "limit: %s\n", limit.error().text().c_str());
    return 1;
  }
  std::unique_ptr<Server> server;
  if (!server_binary.empty()) {
    server = std::make_unique<Server>(server_binary, fs::path(work) / "server");
    if (!server->ready() || !SetUpDevices(*server, devices)) {
      std::fprintf(stderr, "the server could not be set up; see %s/server/stderr.txt\n",
                   work.c_str());
      return 1;
    }
  }

  // Rounds alternate which mode of a level runs first, and a level's share is taken within
  // its round: other work on the machine moves the rates from minute to minute.
  std::printf("\n%-6s %5s %5s %10s %8s %8s %8s %9s %8s\n", "mode", "round", "conc", "objects/s",
              "MB/s", "p50 ms", "p99 ms", "RSS MiB", "failed");
  std::vector<Rounds> rounds(levels.size());
  int tag = 0;
  for (int r = 0; r < round_count; ++r) {
    for (size_t i = 0; i < levels.size(); ++i) {
      Level http_level, limit_level;
      for (int step = 0; step < 2; ++step) {
        const bool http_now = ((r + step) % 2 == 0);
        if (http_now && server) {
          server->ClearImages();
          http_level = HttpLevel(*server, devices, levels[i], seconds, max_ops, data, ++tag);
          Print("http", r + 1, http_level);
        } else if (!http_now) {
          ClearFolder(limit->images);
          limit_level = LimitLevel(*limit, devices, levels[i], seconds, max_ops, data, ++tag);
          Print("limit", r + 1, limit_level);
        }
      }
      rounds[i].limit.push_back(Rate(limit_level));
      if (server) {
        rounds[i].http.push_back(Rate(http_level));
        rounds[i].ratio.push_back(Rate(limit_level) > 0 ? Rate(http_level) / Rate(limit_level) : 0);
      }
    }
  }
  PrintSummary(levels, rounds, server != nullptr);
  if (server) {
    std::printf("server peak memory (VmHWM): %.0f MiB\n",
                StatusKiB(server->pid(), "VmHWM:") / 1024.0);
  }
  server.reset();
  curl_global_cleanup();
  if (own_work) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return 0;
}
