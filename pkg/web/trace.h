// The trace ID of a request: a random UUID stored in the request context by the request log
// and echoed in every error reply, so a client's report can be matched to a log line.
//
// Thread-safe: NewTraceID draws from a per-thread pool filled by the kernel's random source;
// the others work on the request.
#pragma once

#include <string>

#include "pkg/web/response_writer.h"

namespace morvane::web {

// Request-context key of the trace ID.
inline constexpr char kTraceIDKey[] = "TRACE_ID_KEY";

// Stores `trace_id` under "TRACE_ID_KEY".
void SetTraceID(ResponseWriter& c, std::string trace_id);

// The trace ID of the request; empty text when it has none (paths the request log skips).
std::string TraceID(const ResponseWriter& c);

// A new random UUID (version 4) in its 36-character lower-case form.
std::string NewTraceID();

}  // namespace morvane::web
