/*
 * Decides whether a finished statement is worth a log entry and prints it as one call to the
 * logger, with the source position and any note ahead of the timing, row count and SQL.
 */
#include "pkg/orm/trace.h"

#include "pkg/timeutil/duration.h"

namespace morvane::orm {

void Tracer::Trace(const std::source_location& where, std::string_view sql,
                   std::chrono::nanoseconds elapsed, int64_t rows, const Error* err) const {
  const bool slow = slow_threshold_.count() > 0 && elapsed > slow_threshold_;
  if (err == nullptr && !slow && !debug_) return;
  std::string note;
  // An error takes precedence: a statement that both failed and was slow shows only the error.
  if (err != nullptr) {
    note = " " + err->text();
  } else if (slow) {
    note = " SLOW SQL >= " + timeutil::FormatDuration(slow_threshold_);
  }
  for (char& c : note) {
    if (c == '\n' || c == '\r') c = ' ';  // the line break separates the two parts
  }
  const double ms = static_cast<double>(elapsed.count()) / 1e6;
  logger_.Printf("{}:{}{}\n[{:.3f}ms] [rows:{}] {}", where.file_name(), where.line(), note, ms,
                 rows, sql);
}

}  // namespace morvane::orm
