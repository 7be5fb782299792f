// The Content-Type of a file sent in a reply, chosen by the file name's extension.
//
// A pure function over a constant table; thread-safe.
#pragma once

#include <string_view>

namespace morvane::web {

// The Content-Type for a file name by its extension (without case);
// "application/octet-stream" for an unknown one.
std::string_view ContentTypeByExtension(std::string_view filename);

}  // namespace morvane::web
