// The web engine's mode: debug (the default) or release.
//
// In debug mode the engine prints each route it registers to standard output. The mode is set
// once during set-up (SetRelease in reply.h) and only read afterwards; it is an atomic.
#pragma once

namespace morvane::web {

void SetReleaseMode();
bool IsDebugging();

}  // namespace morvane::web
