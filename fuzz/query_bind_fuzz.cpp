// Parses arbitrary bytes as a query string and binds every value as each field type does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/web/bind.h"
#include "pkg/web/urlpath.h"

// Refused input is an expected end here, so the results are dropped and a run fails by a crash, a
// hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace internal = morvane::web::internal;
  for (const auto& [key, value] : morvane::web::ParseQuery(input)) {
    // Declared inside the loop so that each pair starts from the same values and nothing parsed
    // from one pair reaches the next.
    int64_t i = 0;
    int32_t small = 0;
    double d = 0;
    bool b = false;
    std::string s;
    (void)internal::ParseQueryInt(key, value, i);
    (void)internal::ParseQueryValue(key, value, small);
    (void)internal::ParseQueryValue(key, value, d);
    (void)internal::ParseQueryValue(key, value, b);
    (void)internal::ParseQueryValue(key, value, s);
  }
  (void)morvane::web::UnescapePath(input);
  return 0;
}
