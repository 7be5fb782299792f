/*
 * Reads an ID from the raw JSON text instead of a number type, because 20 digits such as
 * 34020000001190000001 do not fit into 64 bits.
 */
#include "internal/api/system_records.h"

#include "pkg/json/json.h"

namespace morvane::api {

std::optional<std::string> DeviceIDText(const json::RawValue& raw) {
  std::string_view text = raw.json();
  if (text.empty()) return std::nullopt;
  if (text.front() == '"') {
    std::string id;
    if (!json::Decode(text, id)) return std::nullopt;
    return id;
  }
  const bool negative = text.front() == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const size_t first = digits.find_first_not_of('0');
  // Only zeros were found: 0 and -0 both give "0", without the sign.
  if (first == std::string_view::npos) return std::string("0");
  std::string id = negative ? "-" : "";
  id.append(digits.substr(first));
  return id;
}

}  // namespace morvane::api
