// Parses arbitrary bytes as a task schedule and asks a parsed one for its next runs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crontab/schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto schedule = morvane::crontab::ParseSchedule(input);
  if (!schedule) return 0;
  std::optional<std::chrono::system_clock::time_point> t =
      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  for (int i = 0; i < 3 && t; ++i) t = (*schedule)->Next(*t);
  return 0;
}
