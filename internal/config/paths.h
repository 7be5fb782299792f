// Folders the program finds relative to its own executable file.
//
// The program's folder is that of the real file that runs (/proc/self/exe: symbolic links
// resolved), not of the path by which it was started. It is read once, on first use, and
// kept; thread-safe.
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

// Makes ProgramDir() the working directory, so that every relative path the program uses (a
// relative gat1400.prefix_dir and the image paths stored below it) is taken from the
// program's folder, wherever and by whatever path the program was started. Fails with
// "cannot enter the program's folder <dir>: <reason>".
Status EnterProgramDir();

}  // namespace morvane::config
