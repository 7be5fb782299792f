// Running as the service in the foreground: the keep-alive loop runs until the init system or
// an interrupt sends SIGTERM or SIGINT.
//
// Thread-safety: call from the main thread, with SIGINT and SIGTERM blocked in every thread
// (the launcher's main blocks them before any thread starts).
#pragma once

#include "pkg/errors/error.h"
#include "systemctl/core/keep_alive.h"

namespace morvane::svc {

// Blocks SIGINT and SIGTERM in the calling thread (and so in threads started after it).
void BlockStopSignals();

// Starts `program`, waits for SIGINT or SIGTERM, stops it and waits for the server's own
// shut-down (bounded by the loop's stop grace). Fails when the signals cannot be waited for.
Status RunService(KeepAlive& program);

}  // namespace morvane::svc
