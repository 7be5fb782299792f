// Serving the files of one folder (the console's pages under "/admin").
//
// Request paths come from outside: they are normalised and confined to the folder before any
// file call. NUL bytes and ".." segments are refused; a folder is served through its
// index.html and never listed. Thread-safe: handlers keep only constant data.
#pragma once

#include <filesystem>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/web/handler.h"

namespace morvane::web {

// `folder` joined with the cleaned `request_path` ("/js/app.js"). Fails when the path holds a
// NUL byte or a ".." segment. Empty and "." segments are dropped.
Result<std::filesystem::path> ConfinePath(const std::filesystem::path& folder,
                                          std::string_view request_path);

// The handler of a route "<prefix>/*filepath" serving `folder`. A missing file, or a folder
// without index.html, runs `not_found`; a refused path answers 400.
HandlerFunc StaticHandler(std::filesystem::path folder, HandlerFunc not_found);

}  // namespace morvane::web
