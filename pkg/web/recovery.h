// Crash recovery middleware: an exception thrown by a later handler becomes a 500 reply.
//
// The exception is reported on standard error and in the log, the chain stops, and the
// worker thread goes on with the next request. When a reply was already sent, only the report
// is made. Thread-safe: the middleware holds no state.
#pragma once

#include "pkg/logger/logger.h"
#include "pkg/web/handler.h"

namespace morvane::web {

// Reports to `log` (the process's default logger when not given).
HandlerFunc Recovery(logger::Logger log = logger::Default());

}  // namespace morvane::web
