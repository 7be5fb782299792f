/*
 * Wraps the rest of the handler chain in a try block and turns whatever is thrown into a report
 * and an aborted request. Next() runs the later handlers inside that block, so only handlers
 * placed after this middleware are covered.
 */
#include "pkg/web/recovery.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "pkg/logger/logger.h"
#include "pkg/timeutil/clock.h"
#include "pkg/web/context.h"

namespace morvane::web {
namespace {

void Report(Context& c, const logger::Logger& log, const std::string& what) {
  const std::string when = timeutil::FormatDateTimeMillis(std::chrono::system_clock::now());
  std::fprintf(stderr, "%s [Recovery] panic recovered: %s %s: %s\n", when.c_str(),
               c.Method().c_str(), c.Path().c_str(), what.c_str());
  log.Error("panic recovered", {{"method", c.Method()}, {"path", c.Path()}, {"err", what}});
  // A reply already written cannot take a new status, so the chain is only stopped.
  if (c.Written()) {
    c.Abort();
  } else {
    c.AbortWithStatus(500);
  }
}

}  // namespace

HandlerFunc Recovery(logger::Logger log) {
  return [log = std::move(log)](Context& c) {
    try {
      c.Next();
    } catch (const std::exception& e) {
      Report(c, log, e.what());
    } catch (...) {
      Report(c, log, "unknown exception");
    }
  };
}

}  // namespace morvane::web
