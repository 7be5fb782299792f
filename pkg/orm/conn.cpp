#include "pkg/orm/conn.h"

#include "pkg/orm/soci_headers.h"
// SOCI's SQLite header above has declared the SQLite API in namespace sqlite_api.

#include <fmt/format.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "pkg/orm/errors.h"
#include "pkg/timeutil/duration.h"

namespace morvane::orm {
namespace {

constexpr size_t kMaxPrepared = 128;  // per connection; the cache starts over beyond it
// SQLite calls the progress handler after this many virtual-machine instructions: a few
// microseconds of work, so a statement past its deadline stops at once and the clock is read
// rarely enough to cost nothing.
constexpr int kProgressInstructions = 1000;
// PostgreSQL's code of a statement cancelled, by its statement_timeout among others.
constexpr std::string_view kQueryCanceled = "57014";

// The storage a prepared statement's placeholders and outputs are bound to.
struct Slot {
  ColumnKind kind = ColumnKind::kText;
  long long i = 0;
  double d = 0;
  std::string s;
  soci::indicator ind = soci::i_ok;
};

struct Prepared {
  explicit Prepared(soci::session& session) : st(session) {}
  soci::statement st;
  std::vector<Slot> params;
  std::vector<Slot> outs;
};

void Load(Slot& slot, ColumnValue& v) {
  slot.ind = v.null ? soci::i_null : soci::i_ok;
  if (v.null) return;
  switch (slot.kind) {
    case ColumnKind::kInt:
      slot.i = v.i;
      break;
    case ColumnKind::kReal:
      slot.d = v.d;
      break;
    case ColumnKind::kText:
      slot.s = std::move(v.s);
      // PostgreSQL refuses a NUL in text, and SQLite would keep it: text is stored without it
      // on both.
      if (slot.s.find('\0') != std::string::npos) std::erase(slot.s, '\0');
      break;
  }
}

void Store(const Slot& slot, ColumnValue& v) {
  v.kind = slot.kind;
  v.null = slot.ind == soci::i_null;
  if (v.null) return;
  switch (slot.kind) {
    case ColumnKind::kInt:
      v.i = slot.i;
      break;
    case ColumnKind::kReal:
      v.d = slot.d;
      break;
    case ColumnKind::kText:
      v.s = slot.s;
      break;
  }
}

std::string CacheKey(const Statement& stmt, std::span<const ColumnKind> outs) {
  std::string key = stmt.sql;
  key.push_back('\0');
  for (const auto& p : stmt.params) key.push_back(static_cast<char>('0' + int(p.kind)));
  key.push_back('\0');
  for (ColumnKind k : outs) key.push_back(static_cast<char>('0' + int(k)));
  return key;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The error of the exception being handled. get_error_message() is SOCI's text without the
// context it appends ("while executing ... with :p1=<value>"), which would leak bound values.
Error CurrentError(bool& connection_lost) {
  try {
    throw;
  } catch (const soci::sqlite3_soci_error& e) {
    const int code = e.result();
    const bool dup = code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE;
    return Error(Trimmed(e.get_error_message()), dup                        ? ErrorCode::kDuplicate
                                                 : code == SQLITE_INTERRUPT ? ErrorCode::kTimeout
                                                                            : ErrorCode::kGeneric);
  } catch (const soci::postgresql_soci_error& e) {
    connection_lost = e.get_error_category() == soci::soci_error::connection_error;
    const std::string state = e.sqlstate();
    return Error(Trimmed(e.get_error_message()), state == "23505"          ? ErrorCode::kDuplicate
                                                 : state == kQueryCanceled ? ErrorCode::kTimeout
                                                                           : ErrorCode::kGeneric);
  } catch (const soci::soci_error& e) {
    return Error(Trimmed(e.get_error_message()));
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown database error");
  }
}

void IgnoreNotice(void*, const char*) {}

// SOCI's libraries export no type information for their backends, which the undefined-
// behaviour sanitizer's check of downcasts would need at link time.
__attribute__((no_sanitize("vptr"))) sqlite_api::sqlite3* SqliteHandle(soci::session& s) {
  return static_cast<soci::sqlite3_session_backend*>(s.get_backend())->conn_;
}
__attribute__((no_sanitize("vptr"))) PGconn* PostgresHandle(soci::session& s) {
  return static_cast<soci::postgresql_session_backend*>(s.get_backend())->conn_;
}

}  // namespace

struct Conn::Impl {
  soci::session session;
  std::unordered_map<std::string, std::unique_ptr<Prepared>> prepared;
  std::vector<ColumnValue> row;  // reused for each row read back
  bool broken = false;
  std::chrono::milliseconds statement_timeout{0};
  // SQLite: the moment the running statement is interrupted (set by Exec when it starts).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  static int PastDeadline(void* impl) {
    return std::chrono::steady_clock::now() >= static_cast<Impl*>(impl)->deadline ? 1 : 0;
  }

  Prepared& Prepare(const std::string& key, const Statement& stmt,
                    std::span<const ColumnKind> outs) {
    if (auto it = prepared.find(key); it != prepared.end()) return *it->second;
    if (prepared.size() >= kMaxPrepared) prepared.clear();
    auto p = std::make_unique<Prepared>(session);
    p->params.resize(stmt.params.size());
    p->outs.resize(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      Slot& s = p->outs[i];
      s.kind = outs[i];
      switch (s.kind) {
        case ColumnKind::kInt:
          p->st.exchange(soci::into(s.i, s.ind));
          break;
        case ColumnKind::kReal:
          p->st.exchange(soci::into(s.d, s.ind));
          break;
        case ColumnKind::kText:
          p->st.exchange(soci::into(s.s, s.ind));
          break;
      }
    }
    for (size_t i = 0; i < stmt.params.size(); ++i) {
      Slot& s = p->params[i];
      s.kind = stmt.params[i].kind;
      switch (s.kind) {
        case ColumnKind::kInt:
          p->st.exchange(soci::use(s.i, s.ind));
          break;
        case ColumnKind::kReal:
          p->st.exchange(soci::use(s.d, s.ind));
          break;
        case ColumnKind::kText:
          p->st.exchange(soci::use(s.s, s.ind));
          break;
      }
    }
    p->st.alloc();
    p->st.prepare(stmt.sql);
    p->st.define_and_bind();
    return *prepared.emplace(key, std::move(p)).first->second;
  }
};

Conn::Conn(Dialect dialect, const Tracer& tracer, std::unique_ptr<Impl> impl)
    : dialect_(dialect), tracer_(tracer), impl_(std::move(impl)) {}

Conn::~Conn() {
  if (!impl_) return;
  try {
    impl_->prepared.clear();  // statements go before their session
    impl_.reset();
  } catch (...) {
    // closing a broken connection may throw; nothing is left to do with it
  }
}

Result<std::unique_ptr<Conn>> Conn::Open(Dialect dialect, const std::string& target,
                                         const Tracer& tracer, ConnOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->statement_timeout = options.statement_timeout;
  const auto timeout_ms = std::to_string(options.statement_timeout.count());
  bool lost = false;
  try {
    if (dialect == Dialect::kSqlite) {
      // SOCI reads "db=..." and stops a value at the first blank unless it is double-quoted.
      if (target.find('"') != std::string::npos) {
        return Errorf("SQLite file path must not hold a double quote");
      }
      impl->session.open(soci::sqlite3, "db=\"" + target + "\"");
      sqlite_api::sqlite3_extended_result_codes(SqliteHandle(impl->session), 1);
      impl->session << "PRAGMA journal_mode=WAL";
      impl->session << "PRAGMA synchronous=NORMAL";
      impl->session << "PRAGMA busy_timeout=" + std::to_string(kSqliteBusyTimeout.count());
      if (options.read_only) impl->session << "PRAGMA query_only=1";
      if (options.statement_timeout.count() > 0) {
        sqlite_api::sqlite3_progress_handler(SqliteHandle(impl->session), kProgressInstructions,
                                             &Impl::PastDeadline, impl.get());
      }
    } else {
      impl->session.open(soci::postgresql, target);
      // CREATE ... IF NOT EXISTS reports a notice that libpq would print on standard error.
      PQsetNoticeProcessor(PostgresHandle(impl->session), IgnoreNotice, nullptr);
      // Stored times are read back as ISO texts whatever the server's default style.
      impl->session << "SET datestyle TO ISO";
      if (options.read_only) impl->session << "SET default_transaction_read_only = on";
      if (options.statement_timeout.count() > 0) {
        impl->session << "SET statement_timeout = " + timeout_ms;
      }
    }
  } catch (...) {
    return Unexpected(CurrentError(lost));
  }
  return std::unique_ptr<Conn>(new Conn(dialect, tracer, std::move(impl)));
}

Result<int64_t> Conn::Exec(Statement stmt, std::span<const ColumnKind> outs, const RowFn& on_row) {
  const auto start = std::chrono::steady_clock::now();
  if (impl_->statement_timeout.count() > 0) impl_->deadline = start + impl_->statement_timeout;
  int64_t rows = 0;
  std::optional<Error> err;
  const std::string key = CacheKey(stmt, outs);
  try {
    Prepared& p = impl_->Prepare(key, stmt, outs);
    for (size_t i = 0; i < stmt.params.size(); ++i) Load(p.params[i], stmt.params[i]);
    bool got = p.st.execute(true);
    if (outs.empty()) {
      rows = p.st.get_affected_rows();
    } else {
      impl_->row.resize(outs.size());
      // Rows are read to the end even after a failed conversion, so that no statement stays
      // half-read (an unfinished SQLite read would keep its snapshot open).
      while (got) {
        ++rows;
        if (!err && on_row) {
          for (size_t i = 0; i < outs.size(); ++i) Store(p.outs[i], impl_->row[i]);
          if (auto st = on_row(impl_->row); !st) err = st.error();
        }
        got = p.st.fetch();
      }
    }
  } catch (...) {
    bool lost = false;
    err = CurrentError(lost);
    impl_->prepared.erase(key);
    if (dialect_ == Dialect::kPostgres && (lost || !impl_->session.is_connected())) {
      impl_->broken = true;
    }
  }
  if (err && err->Is(ErrorCode::kTimeout) && impl_->statement_timeout.count() > 0) {
    err = Error(fmt::format("the query was stopped after {}, the most a read may take",
                            timeutil::FormatDuration(impl_->statement_timeout)),
                ErrorCode::kTimeout);
  }
  if (!err && stmt.expect_row && rows == 0) err = ErrRecordNotFound();
  tracer_.Trace(stmt.where, stmt.sql, std::chrono::steady_clock::now() - start, rows,
                err ? &*err : nullptr);
  if (err) return Unexpected(*err);
  return rows;
}

bool Conn::broken() const { return impl_->broken; }

}  // namespace morvane::orm
