// Test support: waiting for what background threads do.
//
// Header-only so that it stays out of the server library; thread-compatible.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace morvane::testutil {

// Polls `done` every 5 ms until it holds, for at most `limit`; whether it came to hold. A
// loaded machine stretches what threads take, so the limit is generous and no measure.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace morvane::testutil
