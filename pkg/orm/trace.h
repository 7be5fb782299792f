// Statement traces: which statements are written to the log, and in which form.
//
// In debug mode every statement is traced; otherwise only failing ones (a single-row read
// that finds nothing counts as failing) and those slower than the slow threshold (0 turns
// the slow trace off). A trace is "<file>:<line>[ <error>| SLOW SQL >= <threshold>]\n
// [<ms with three decimals>ms] [rows:<n>] <statement>", printed through the Logger adapter.
// The statement is the text with its placeholders; bound values never appear.
//
// Thread-safety: immutable after construction; any thread may trace.
#pragma once

#include <chrono>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/orm/logger.h"

namespace morvane::orm {

class Tracer {
 public:
  Tracer(Logger logger, bool debug, std::chrono::nanoseconds slow_threshold)
      : logger_(std::move(logger)), debug_(debug), slow_threshold_(slow_threshold) {}

  // rows: rows read back, or rows changed for statements that read none. err: null on success.
  void Trace(const std::source_location& where, std::string_view sql,
             std::chrono::nanoseconds elapsed, int64_t rows, const Error* err) const;

 private:
  const Logger logger_;
  const bool debug_;
  const std::chrono::nanoseconds slow_threshold_;
};

}  // namespace morvane::orm
