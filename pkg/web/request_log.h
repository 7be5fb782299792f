// The request log layer: one line per request with its trace ID, status and duration.
//
// For each request whose path the skip test does not accept, the layer stores a fresh trace
// ID, runs the rest of the chain and then writes one line with, in order: "uid", "method",
// "path", "query", "remoteaddr", "statuscode", "since" (whole milliseconds), "trace_id"; with
// body excerpts also "request_body" and "response_body"; then the pairs of the extra
// functions; for a failed request (a status outside 200..399 other than 401 and 404) last
// "err", the text stored under "responseErr". Statuses 200..399 are logged at info as "OK",
// the rest at warn as "Bad".
//
// Body excerpts (debug mode) keep the first 100 bytes of the request body and of every write
// of the reply, with secret fields masked (secret_mask.h). Bytes of files sent whole by the
// transport are not seen.
//
// Thread-safety: the middleware holds only constant data; every request works on its own.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "pkg/logger/logger.h"
#include "pkg/web/handler.h"

namespace morvane::web {

// True for a request path that is not logged and gets no trace ID.
using SkipPathFunc = std::function<bool(std::string_view path)>;
// Further pairs for the line, computed after the chain ran.
using LogAttrsFunc = std::function<std::vector<logger::Attr>(Context& c)>;

// The number of bytes an excerpt keeps of the request body and of each reply write.
inline constexpr size_t kBodyExcerptBytes = 100;

HandlerFunc Logger(logger::Logger log, SkipPathFunc skip, bool record_bodies,
                   std::vector<LogAttrsFunc> extras = {});

}  // namespace morvane::web
