// The configuration record, read once at start-up from "configs/config.toml".
//
// Every component receives its own copy; nothing changes it while the server runs. A key that
// the file lacks keeps the zero value of its field (the loader supplies no defaults).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::config {

struct PProf {
  bool enabled = false;
  std::vector<std::string> access_ips;
};

struct HTTP {
  std::string addr;
  std::string jwt_secret;
  bool verification_code = false;
  // The largest body of an upload route in MB; a larger one is refused with 413 before it is
  // read. 0 keeps the server's default (256). Other routes take at most 1 MB, the device
  // import 30 MB.
  int64_t max_body_mb = 0;
  // Open connections kept, in all and per client address; one over a cap is closed at once.
  // 0 keeps the defaults (10000 and 512).
  int64_t max_connections = 0;
  int64_t max_connections_per_ip = 0;
  // Open event streams ("/events"), in all and per client address; one over a cap gets 429.
  // 0 keeps the defaults (1000 and 16).
  int64_t max_event_streams = 0;
  int64_t max_event_streams_per_ip = 0;
  // Downloads of stored images under way at once per client address; one over the cap gets
  // 429. 0 keeps the default (32).
  int64_t max_image_downloads_per_ip = 0;
  PProf pprof;
};

struct DB {
  bool debug = false;
  std::string dsn;
  int64_t max_idle_conns = 0;
  int64_t max_open_conns = 0;
  std::chrono::nanoseconds conn_max_lifetime{0};
  std::chrono::nanoseconds slow_threshold{0};
};

struct Server {
  bool debug = false;
  // The fixed captcha answer that a login accepts in debug mode only; empty accepts none.
  std::string debug_captcha;
  HTTP http;
  DB db;
};

struct DefaultUser {
  std::string username;
  std::string password;
};

struct SpecialUser {
  std::vector<std::string> s_platform_id;
};

struct Cascade {
  std::string password;
};

struct Gat1400 {
  std::string server_id;
  std::string host;
  std::string port;
  std::string prefix_dir;
  int64_t max_size = 0;
  int64_t overflow_clean_num = 0;
  bool auto_register = false;
  // How long a digest nonce is good; 0 keeps the default (5 minutes).
  std::chrono::nanoseconds nonce_lifetime{0};
  Cascade cascade;
};

struct Bootstrap {
  std::string title;
  Server server;
  DefaultUser default_user;
  SpecialUser special_user;
  Gat1400 gat1400;
};

}  // namespace morvane::config
