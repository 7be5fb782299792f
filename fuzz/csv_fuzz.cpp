// Reads arbitrary bytes as CSV and writes the records back: what was written must read again
// as the same records (but for the one change reading makes, CRLF inside a quoted field read
// as LF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/csv/csv.h"

namespace {

std::string CrlfToLf(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') continue;
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto records = morvane::csv::ReadAll(input);
  if (!records) return 0;
  std::string written;
  for (const auto& record : *records) morvane::csv::AppendRecord(written, record);
  auto again = morvane::csv::ReadAll(written);
  if (!again || again->size() != records->size()) std::abort();
  for (size_t r = 0; r < records->size(); ++r) {
    const auto& before = (*records)[r];
    const auto& after = (*again)[r];
    if (before.size() != after.size()) std::abort();
    for (size_t f = 0; f < before.size(); ++f) {
      if (CrlfToLf(before[f]) != after[f]) std::abort();
    }
  }
  return 0;
}
