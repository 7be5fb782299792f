// Folders the program finds relative to its own executable file.
//
// The program's path is read once, on first use, and kept; thread-safe.
#pragma once

#include <filesystem>

#include "pkg/errors/error.h"

namespace morvane::config {

// Succeeds when the running program file's path can be found; otherwise the error
// "cannot find the program's path: <reason>". main checks it before anything else.
Status CheckProgramDir();

// The folder of the running program file (its absolute path, not the working directory);
// empty when CheckProgramDir fails.
std::filesystem::path ProgramDir();

// "configs" inside ProgramDir(): the configuration file and the "logs" folder live here.
std::filesystem::path ConfigDir();

}  // namespace morvane::config
