// The baseline of the ingestion benchmark: the storage work of one face done directly with
// the libraries, none of the server's own code on the way. Base64 decoding with OpenSSL, the
// file written with open/write/close into an hour folder, the row inserted with SQLite's or
// libpq's own calls, and the rows of all threads committed in groups of up to 64 by one
// writer thread, each caller waiting for its own group's commit (what the server promises).
//
// Thread-safety: Store may be called from any number of threads; one writer thread owns the
// database connection.
#pragma once

#include <fcntl.h>
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// One face row as the server stores it: the key columns and the object as JSON.
struct BareRow {
  std::string id, device_id, created_at, ext;
};

// A database connection that inserts rows and commits transactions.
class BareDb {
 public:
  virtual ~BareDb() = default;
  virtual bool Exec(const char* sql) = 0;
  virtual bool Insert(const BareRow& row) = 0;
};

class BareSqlite final : public BareDb {
 public:
  explicit BareSqlite(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(
        "CREATE TABLE IF NOT EXISTS faces (id TEXT PRIMARY KEY, device_id TEXT, "
        "created_at TEXT, updated_at TEXT, ext TEXT)");
    sqlite3_prepare_v2(db_,
                       "INSERT OR REPLACE INTO faces (id, device_id, created_at, updated_at, ext) "
                       "VALUES (?1, ?2, ?3, ?3, ?4)",
                       -1, &insert_, nullptr);
  }
  ~BareSqlite() override {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  bool Exec(const char* sql) override {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  bool Insert(const BareRow& row) override {
    sqlite3_bind_text(insert_, 1, row.id.data(), int(row.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 2, row.device_id.data(), int(row.device_id.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 3, row.created_at.data(), int(row.created_at.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 4, row.ext.data(), int(row.ext.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return ok;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

class BarePostgres final : public BareDb {
 public:
  // With `with_table`, creates the faces table and prepares the insert; without, the
  // connection only runs statements (the administration of the benchmark's databases).
  BarePostgres(const std::string& url, bool with_table) : conn_(PQconnectdb(url.c_str())) {
    if (!with_table) return;
    Exec(
        "CREATE TABLE IF NOT EXISTS faces (id TEXT PRIMARY KEY, device_id TEXT, "
        "created_at TIMESTAMPTZ, updated_at TIMESTAMPTZ, ext TEXT)");
    PQclear(PQprepare(conn_, "insert",
                      "INSERT INTO faces (id, device_id, created_at, updated_at, ext) "
                      "VALUES ($1, $2, $3, $3, $4) ON CONFLICT (id) DO UPDATE SET "
                      "ext = EXCLUDED.ext, updated_at = EXCLUDED.updated_at",
                      4, nullptr));
  }
  ~BarePostgres() override { PQfinish(conn_); }
  bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
  bool Exec(const char* sql) override {
    PGresult* r = PQexec(conn_, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  bool Insert(const BareRow& row) override {
    const char* values[] = {row.id.c_str(), row.device_id.c_str(), row.created_at.c_str(),
                            row.ext.c_str()};
    PGresult* r = PQexecPrepared(conn_, "insert", 4, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }

 private:
  PGconn* conn_;
};

// Decode, write the file, queue the row and wait for its group's commit.
class BareStore {
 public:
  BareStore(std::unique_ptr<BareDb> db, std::string folder)
      : db_(std::move(db)), folder_(std::move(folder)), writer_([this] { Writer(); }) {}
  ~BareStore() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    writer_.join();
  }

  // Returns false when any step failed.
  bool Store(const std::string& hour, const std::string& image_id, const std::string& base64,
             BareRow row) {
    thread_local std::string decoded;
    decoded.resize(base64.size() / 4 * 3);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(base64.data()),
                                  static_cast<int>(base64.size()));
    if (n < 0) return false;
    size_t size = static_cast<size_t>(n);
    for (size_t i = base64.size(); i > 0 && base64[i - 1] == '='; --i) --size;
    const std::string dir = folder_ + "/" + hour;
    ::mkdir(dir.c_str(), 0750);
    const std::string path = dir + "/" + image_id + "_14.jpg";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, decoded.data(), size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written) return false;
    Job job{std::move(row)};
    {
      std::lock_guard lock(mu_);
      queue_.push_back(&job);
    }
    cv_.notify_one();
    job.done.acquire();
    return job.ok;
  }

 private:
  struct Job {
    BareRow row;
    bool ok = false;
    std::binary_semaphore done{0};
  };

  void Writer() {
    std::vector<Job*> group;
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      while (!queue_.empty() && group.size() < 64) {
        group.push_back(queue_.front());
        queue_.pop_front();
      }
      lock.unlock();
      bool ok = db_->Exec("BEGIN");
      for (Job* job : group) ok = db_->Insert(job->row) && ok;
      ok = db_->Exec("COMMIT") && ok;
      for (Job* job : group) {
        job->ok = ok;
        job->done.release();
      }
      group.clear();
      lock.lock();
    }
  }

  const std::unique_ptr<BareDb> db_;
  const std::string folder_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace bench
