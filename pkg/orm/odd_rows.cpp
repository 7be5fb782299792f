/*
 * Keeps one process-wide set of rows already reported, guarded by a mutex, and logs a row when its
 * key is new. Once the set is full, one last line is written and later calls return at once.
 */
#include "pkg/orm/odd_rows.h"

#include <mutex>
#include <string>
#include <unordered_set>

#include "pkg/logger/logger.h"

namespace morvane::orm {
namespace {

struct Reported {
  std::mutex mu;
  std::unordered_set<std::string> rows;  // GUARDED_BY(mu): how, table, NUL, id
  bool full = false;                     // GUARDED_BY(mu)
};

Reported& reported() {
  static Reported r;
  return r;
}

}  // namespace

void ReportOddRow(OddRow how, std::string_view table, std::string_view id,
                  std::string_view reason) {
  // The leading digit separates the ways of handling, and the NUL keeps table "ab" with id "c"
  // apart from "a" with "bc".
  std::string key(1, static_cast<char>('0' + static_cast<int>(how)));
  key.append(table);
  key.push_back('\0');
  key.append(id);
  Reported& r = reported();
  {
    std::lock_guard lock(r.mu);
    if (r.full || r.rows.contains(key)) return;
    if (r.rows.size() >= kMaxOddRowsReported) {
      r.full = true;
      logger::Default().Warn("odd stored rows: further rows are not reported",
                             {{"reported", static_cast<int64_t>(r.rows.size())}});
      return;
    }
    // Inserted before the lock is released, so of two threads reporting the same row just one goes
    // on to log it.
    r.rows.insert(std::move(key));
  }
  std::string_view msg = "stored row read leniently";
  if (how == OddRow::kLeftOut) msg = "stored row left out: it cannot be read";
  if (how == OddRow::kDeletedInPart) msg = "stored row deleted: it could be read only in part";
  logger::Default().Warn(msg, {{"table", table}, {"id", id}, {"err", reason}});
}

}  // namespace morvane::orm
