// Reading multipart/form-data bodies (file uploads of the console).
//
// Parts refer into the body they were parsed from and live as long as it. Pure functions;
// safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::web {

struct FormPart {
  std::string name;          // the form field
  std::string filename;      // empty for a plain field
  std::string content_type;  // the part's own Content-Type, if any
  std::string_view data;     // the content, inside the parsed body
};

// The boundary parameter of a "multipart/form-data" Content-Type, or nullopt when the type is
// another or has no boundary.
std::optional<std::string> MultipartBoundary(std::string_view content_type);

// The parts of `body` in order. Fails on a body without the opening boundary, a part without
// its header block, or a missing closing boundary.
Result<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary);

// The value of parameter `key` in a header value such as `form-data; name="file"`, unquoted;
// nullopt when absent. Parameter names are matched without case.
std::optional<std::string> HeaderParam(std::string_view value, std::string_view key);

}  // namespace morvane::web
