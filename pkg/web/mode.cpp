/*
 * Keeps one process-wide flag that starts as debug and that SetReleaseMode clears.
 */
#include "pkg/web/mode.h"

#include <atomic>

namespace morvane::web {
namespace {
std::atomic<bool> debugging{true};
}  // namespace

void SetReleaseMode() { debugging.store(false); }
// Relaxed is enough, as the flag publishes no other data.
bool IsDebugging() { return debugging.load(std::memory_order_relaxed); }

}  // namespace morvane::web
