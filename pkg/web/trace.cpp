#include "pkg/web/trace.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <array>
#include <cstring>

namespace morvane::web {

void SetTraceID(ResponseWriter& c, std::string trace_id) {
  c.Set(kTraceIDKey, std::move(trace_id));
}

std::string TraceID(const ResponseWriter& c) { return ValueString(c, kTraceIDKey); }

namespace {

// Random bytes for trace IDs, refilled from the kernel's generator 256 IDs at a time: the
// library's own generator makes six system calls per ID, which cost more than the rest of a
// request.
bool NextRandomBytes(unsigned char* out, size_t n) {
  thread_local std::array<unsigned char, 4096> pool;
  thread_local size_t used = pool.size();
  if (used + n > pool.size()) {
    size_t filled = 0;
    while (filled < pool.size()) {
      const ssize_t got = ::getrandom(pool.data() + filled, pool.size() - filled, 0);
      if (got <= 0) return false;
      filled += static_cast<size_t>(got);
    }
    used = 0;
  }
  std::memcpy(out, pool.data() + used, n);
  used += n;
  return true;
}

}  // namespace

std::string NewTraceID() {
  uuid_t id;
  if (NextRandomBytes(id, sizeof(id))) {
    id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40);  // version 4
    id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant
  } else {
    uuid_generate_random(id);
  }
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace morvane::web
