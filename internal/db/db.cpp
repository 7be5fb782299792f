#include "internal/db/db.h"

#include <vector>

#include <fmt/format.h>

#include "internal/config/paths.h"
#include "pkg/logger/logger.h"

namespace morvane::db {
namespace {

constexpr std::string_view kRedacted = "xxxxx";

void MaskAll(std::string& text, std::string_view what) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + kRedacted.size())) {
    text.replace(at, what.size(), kRedacted);
  }
}

// The password of "scheme://user:password@host/..." or of a "password=" query parameter.
std::vector<std::string_view> Passwords(std::string_view url) {
  std::vector<std::string_view> out;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = url.substr(scheme + 3);
    const size_t slash = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      if (const size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
        out.push_back(userinfo.substr(colon + 1));
      }
    }
  }
  for (size_t at = url.find("password="); at != std::string_view::npos;
       at = url.find("password=", at + 1)) {
    const std::string_view value = url.substr(at + 9);
    out.push_back(value.substr(0, value.find_first_of("& ")));
  }
  return out;
}

std::string WithConnectTimeout(const std::string& url) {
  if (url.find("connect_timeout=") != std::string::npos) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=3";
}

}  // namespace

std::string MaskPasswords(std::string text, std::string_view connection) {
  for (std::string_view password : Passwords(connection)) MaskAll(text, password);
  return text;
}

std::pair<Dialector, bool> GetDialector(std::string_view dsn,
                                        const std::filesystem::path& program_dir) {
  if (dsn.size() > 7 && dsn.starts_with("postgres")) {
    return {Dialector{orm::Dialect::kPostgres, std::string(dsn)}, false};
  }
  std::string_view relative = dsn;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  const std::filesystem::path file = (program_dir / relative).lexically_normal();
  return {Dialector{orm::Dialect::kSqlite, file.string()}, true};
}

std::pair<Dialector, bool> GetDialector(std::string_view dsn) {
  return GetDialector(dsn, config::ProgramDir());
}

Result<std::shared_ptr<orm::DB>> New(bool debug, const Dialector& dialector, int64_t max_idle_conns,
                                     int64_t max_open_conns,
                                     std::chrono::nanoseconds conn_max_lifetime,
                                     std::chrono::nanoseconds slow_threshold, orm::Logger writer) {
  orm::Options options;
  options.dialect = dialector.dialect;
  options.target = dialector.dialect == orm::Dialect::kPostgres
                       ? WithConnectTimeout(dialector.target)
                       : dialector.target;
  options.limits = orm::PoolLimits{max_open_conns, max_idle_conns, conn_max_lifetime};
  options.debug = debug;
  options.slow_threshold = slow_threshold;
  auto db = orm::DB::Open(options, std::move(writer));
  if (db) return db;
  if (dialector.dialect == orm::Dialect::kSqlite) {
    // SQLite's own text ("unable to open database file") does not say which file.
    const std::string& text = db.error().text();
    if (text.find(dialector.target) != std::string::npos) return db;
    return Unexpected(fmt::format("SQLite file {}: {}", dialector.target, text), db.error().code());
  }
  return Unexpected(MaskPasswords(db.error().text(), dialector.target), db.error().code());
}

Result<std::shared_ptr<orm::DB>> SetupDB(const config::DB& config,
                                         const std::filesystem::path& program_dir,
                                         const logger::Logger& log) {
  const auto [dialector, is_sqlite] = GetDialector(config.dsn, program_dir);
  const int64_t idle = is_sqlite ? 1 : config.max_idle_conns;
  const int64_t open = is_sqlite ? 1 : config.max_open_conns;
  return New(config.debug, dialector, idle, open, config.conn_max_lifetime, config.slow_threshold,
             orm::Logger(log));
}

Result<std::shared_ptr<orm::DB>> SetupDB(const config::DB& config, const logger::Logger& log) {
  return SetupDB(config, config::ProgramDir(), log);
}

}  // namespace morvane::db
