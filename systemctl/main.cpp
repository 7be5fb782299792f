// morvane-svc: installs the server as a system service and, started without a word (as the
// init system starts it), keeps the server program beside it running.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "systemctl/core/command_line.h"
#include "systemctl/core/launcher.h"
#include "systemctl/core/run_service.h"
#include "systemctl/core/service.h"

namespace svc = morvane::svc;

int main(int argc, char** argv) {
  // Before any thread: the stop signals are waited for by the main thread alone.
  svc::BlockStopSignals();

  const std::vector<std::string> args(argv + 1, argv + argc);
  const svc::CommandLine line = svc::ParseCommandLine(args);
  const std::string program = argc > 0 ? argv[0] : "morvane-svc";
  if (line.help) {
    std::cerr << svc::UsageText(program);
    return 0;
  }
  if (!line.error.empty()) {
    std::cerr << line.error << "\n" << svc::UsageText(program);
    return 2;
  }
  if (line.version) {
    std::cout << svc::kVersion << "\n";
    return 0;
  }

  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::cout << "cannot find the launcher's own path: " << ec.message() << std::endl;
    return 0;
  }
  svc::Start({svc::kServiceName, svc::kDescription, svc::kServerProgram}, line.words,
             {executable, svc::SystemdPaths{}, svc::SysvPaths{}}, std::cout);
  return 0;
}
