#include "pkg/server/http.h"

#include <strings.h>

namespace morvane::server {

std::optional<std::string_view> FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& field : headers) {
    if (field.name.size() == name.size() &&
        ::strncasecmp(field.name.data(), name.data(), name.size()) == 0) {
      return std::string_view(field.value);
    }
  }
  return std::nullopt;
}

}  // namespace morvane::server
