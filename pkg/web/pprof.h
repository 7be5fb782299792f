// The profiling and published-variable routes under "/debug".
//
// Every request below "/debug/" passes an address check first: the peer address of the
// connection (never a forwarding header) must equal one entry of the access list exactly; an
// empty list admits no one. A refused request gets 400 {"msg": "<address> 无权访问"}.
//
// Routes: GET /debug/pprof/ (index), /debug/pprof/cmdline (the command line, NUL-separated),
// /debug/pprof/profile?seconds=N (a CPU profile in the gperftools format; N defaults to 5
// and must be below the transport's write time-out of 10 s, else 400; one at a time),
// /debug/pprof/heap?seconds=N (a gperftools heap profile of the allocations made during N
// seconds, with those still held at the end; same bounds; 501 when the program does not
// allocate with tcmalloc), GET and POST /debug/pprof/symbol (addresses to the names the
// dynamic linker knows), GET /debug/vars (the published variables).
// Blocking, lock and thread-creation profiles and execution traces have no counterpart in
// this program and are not served.
//
// A CPU or heap profile is sent whole once its window has passed; a window that shut-down
// cuts short (StopProfiles) is answered 503, as is a profile asked for after it.
//
// Thread-safety: the routes may run concurrently; a second CPU or heap profile while one of
// its kind runs is refused with 500. StopProfiles and AllowProfiles may be called from any
// thread.
#pragma once

#include <string>
#include <vector>

#include "pkg/web/engine.h"

namespace morvane::web {

void SetupPProf(RouterGroup& router, std::vector<std::string> access_ips);

// Ends the windows of the profiles under way, which answer 503 at once, and refuses later
// ones the same way. Shut-down calls it before it waits for the requests in flight, so that a
// profile neither outlasts the grace nor reaches its client as an empty 200.
void StopProfiles();
// Serves profiles again (tests, which stop and start servers in one process).
void AllowProfiles();

// The address check alone (exposed for tests).
HandlerFunc PProfAccess(std::vector<std::string> access_ips);

}  // namespace morvane::web
