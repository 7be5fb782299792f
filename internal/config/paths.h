// Folders the program finds relative to its own executable file.
#pragma once

#include <filesystem>

namespace morvane::config {

// The folder of the running program file (its absolute path, not the working directory).
// Stops the program when the path cannot be found.
std::filesystem::path ProgramDir();

// "configs" inside ProgramDir(): the configuration file and the "logs" folder live here.
std::filesystem::path ConfigDir();

}  // namespace morvane::config
