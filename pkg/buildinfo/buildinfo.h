// Build data of this program: its version and the source revision it was built from.
//
// The values live in one generated source file that the build rewrites only when the revision
// changes, so a new commit recompiles one file. Constants; thread-safe.
#pragma once

#include <string_view>

namespace morvane::buildinfo {

std::string_view Version();    // "v1.0.3.0"
std::string_view GitBranch();  // the source branch, or empty outside a git checkout
std::string_view GitHash();    // the source revision, or empty outside a git checkout

}  // namespace morvane::buildinfo
