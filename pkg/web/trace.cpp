#include "pkg/web/trace.h"

#include <uuid/uuid.h>

namespace morvane::web {

void SetTraceID(ResponseWriter& c, std::string trace_id) {
  c.Set(kTraceIDKey, std::move(trace_id));
}

std::string TraceID(const ResponseWriter& c) { return ValueString(c, kTraceIDKey); }

std::string NewTraceID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace morvane::web
