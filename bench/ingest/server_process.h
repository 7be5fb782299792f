// The server under load in the ingestion benchmark: started from a folder of its own with a
// configuration written for the run (SQLite file or a PostgreSQL database, images below the
// folder, pruning off), its devices created and registered, and its CPU time and memory read
// from /proc. Loopback only.
//
// Thread-safety: a Server is used from the benchmark's main thread; CpuSeconds and the
// memory readers may be called from any thread.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pkg/testutil/net.h"
#include "pkg/web/token.h"

extern char** environ;

namespace bench {
namespace fs = std::filesystem;

inline constexpr char kSigningKey[] = "ingest-bench-signing-key";
inline constexpr char kDevicePassword[] = "Bench#Device1";

inline std::string DeviceID(int n) { return fmt::format("3402000000119{:07d}", n + 1); }

// The URL of database `dbname` on the PostgreSQL that scripts/with-postgres.sh exports; empty
// outside it.
inline std::string PostgresUrl(const std::string& dbname) {
  const char* host = std::getenv("MORVANE_PG_HOST");
  const char* port = std::getenv("MORVANE_PG_PORT");
  const char* user = std::getenv("MORVANE_PG_USER");
  if (host == nullptr || port == nullptr || user == nullptr) return "";
  return fmt::format("postgres://{}@{}:{}/{}?sslmode=disable", user, host, port, dbname);
}

// A "VmRSS:"-like field of /proc/<pid>/status in KiB.
inline int64_t StatusKiB(pid_t pid, const char* field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  }
  return 0;
}

// User plus system CPU seconds of a process so far.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

inline size_t CollectReply(char* data, size_t size, size_t n, void* out) {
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

  // GETs `url`; returns the status (0 when the request failed) and fills `reply`.
  long Get(const std::string& url, const std::vector<std::string>& headers, std::string& reply) {
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    return Perform(url, HeaderList(headers), reply);
  }

  // POSTs `body`; returns the status (0 when the request failed) and fills `reply`.
  long Post(const std::string& url, const std::string& body,
            const std::vector<std::string>& headers, std::string& reply,
            const char* digest_password = nullptr, const std::string& user = "") {
    curl_slist* list = HeaderList(headers);
    list = curl_slist_append(list, "Content-Type: application/json");
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (digest_password != nullptr) {
      curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
      curl_easy_setopt(curl_, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(curl_, CURLOPT_PASSWORD, digest_password);
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    }
    return Perform(url, list, reply);
  }

 private:
  static curl_slist* HeaderList(const std::vector<std::string>& headers) {
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    return list;
  }

  // Sends the request set up so far with `list` as its headers (freed here).
  long Perform(const std::string& url, curl_slist* list, std::string& reply) {
    reply.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CollectReply);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    if (curl_easy_perform(curl_) == CURLE_OK) {
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_slist_free_all(list);
    return status;
  }

  CURL* curl_;
};

class Server {
 public:
  // `dsn` is a SQLite file below the folder or a PostgreSQL connection text. `env` holds extra
  // "NAME=value" entries for the server's environment (a CPU profile, say).
  Server(const std::string& binary, const fs::path& folder, const std::string& dsn,
         const std::vector<std::string>& env = {})
      : folder_(folder) {
    fs::create_directories(folder / "configs");
    fs::create_directories(folder / "images");
    fs::copy_file(binary, folder / "morvane", fs::copy_options::overwrite_existing);
    port_ = morvane::testutil::FreeLoopbackPort();
    std::ofstream(folder / "configs" / "config.toml") << fmt::format(R"(title = "bench"
[server]
debug = false
[server.http]
addr = "127.0.0.1:{0}"
jwt_secret = "{1}"
verification_code = true
[server.db]
dsn = "{2}"
max_idle_conns = 16
max_open_conns = 32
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
                                                                     port_, kSigningKey, dsn);
    const std::string program = (folder / "morvane").string();
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string log = (folder / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0644);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ready_ = pid_ > 0 && morvane::testutil::WaitForListener(port_, std::chrono::seconds(60));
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
  fs::path images() const { return folder_ / "images"; }

  // Creates the devices through the console API and registers each with digest
  // authentication.
  bool SetUpDevices(int devices) const {
    auto token = morvane::web::NewToken(1, 0, 0, "admin", kSigningKey, std::chrono::hours(1));
    if (!token) return false;
    Client client;
    std::string reply;
    for (int i = 0; i < devices; ++i) {
      const std::string id = DeviceID(i);
      const std::string create = fmt::format(
          R"({{"ApeID":"{0}","Name":"bench camera {1}","Password":"{2}","UserId":"{0}"}})", id, i,
          kDevicePassword);
      if (client.Post(Url("/devices"), create, {"Authorization: Bearer " + *token}, reply) != 200) {
        std::fprintf(stderr, "create %s: %s\n", id.c_str(), reply.c_str());
        return false;
      }
      const std::string reg = fmt::format(R"({{"RegisterObject":{{"DeviceID":"{}"}}}})", id);
      if (client.Post(Url("/VIID/System/Register"), reg, {"User-Identify: " + id}, reply,
                      kDevicePassword, id) != 200) {
        std::fprintf(stderr, "register %s: %s\n", id.c_str(), reply.c_str());
        return false;
      }
    }
    return true;
  }

  void Keepalive(int devices) const {
    Client client;
    std::string reply;
    for (int i = 0; i < devices; ++i) {
      const std::string id = DeviceID(i);
      client.Post(Url("/VIID/System/Keepalive"),
                  fmt::format(R"({{"KeepaliveObject":{{"DeviceID":"{}"}}}})", id),
                  {"User-Identify: " + id}, reply);
    }
  }

 private:
  fs::path folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace bench
