/*
 * Keeps one threshold number that SetLevel stores from a level name and Enabled compares with, so
 * an entry passes when its level's number is at least the threshold's.
 */
#include "pkg/logger/level.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace morvane::logger {
namespace {

std::atomic<int> threshold{static_cast<int>(Level::kInfo)};

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "debug";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    case Level::kInfo:
      break;
  }
  // Also reached by a number outside the enum.
  return "info";
}

void SetLevel(std::string_view name) {
  std::string lower(name);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  Level level = Level::kInfo;
  if (lower == "debug") level = Level::kDebug;
  if (lower == "warn") level = Level::kWarn;
  if (lower == "error") level = Level::kError;
  threshold.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool Enabled(Level level) {
  return static_cast<int>(level) >= threshold.load(std::memory_order_relaxed);
}

}  // namespace morvane::logger
