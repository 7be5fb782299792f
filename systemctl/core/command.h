// Running a helper program to its end and collecting what it printed, as the service manager
// does with the init system's control tool.
//
// Thread-safety: RunCommand keeps no state and may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pkg/errors/error.h"

namespace morvane::svc {

struct CommandOutput {
  int wait_status = 0;  // as waitpid reports it
  std::string output;   // standard output and error together
};

// Runs `program` (looked up on PATH unless it holds a '/') with `args` and waits for it. Fails
// only when it cannot be started.
Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args);

// RunCommand that also fails when the program ends other than with exit status 0; the error
// text names the command, how it ended and what it printed.
Result<std::string> RunChecked(const std::string& program, const std::vector<std::string>& args);

// The first executable file named `name` in the folders of `search_path` (as in PATH; empty
// means the launcher's own PATH); nullopt when there is none.
std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::string& search_path);

// How a child ended, from a wait status: "exit status 3", "signal: killed", ...;
// empty for exit status 0.
std::string DescribeExit(int wait_status);

}  // namespace morvane::svc
