// Log levels and the one process-wide threshold.
//
// The threshold is an atomic read by every logger before it formats anything; SetLevel may be
// called from any thread and takes effect for the next entry everywhere.
#pragma once

#include <string_view>

namespace morvane::logger {

enum class Level { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// "debug", "info", "warn" or "error".
std::string_view LevelName(Level level);

// Sets the threshold from a level name without regard to case; unknown names mean info.
void SetLevel(std::string_view name);

// True when entries of this level are written.
bool Enabled(Level level);

}  // namespace morvane::logger
