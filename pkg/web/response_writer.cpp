/*
 * Reads a stored value as text by exact type, so a stored char pointer gives empty text too.
 */
#include "pkg/web/response_writer.h"

namespace morvane::web {

std::string ValueString(const ResponseWriter& c, std::string_view key) {
  const std::any* value = c.Value(key);
  if (value == nullptr) return {};
  if (const auto* text = std::any_cast<std::string>(value)) return *text;
  return {};
}

}  // namespace morvane::web
