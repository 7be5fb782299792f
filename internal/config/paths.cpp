#include "internal/config/paths.h"

#include <cstdio>
#include <cstdlib>

namespace morvane::config {

std::filesystem::path ProgramDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "cannot find the program's path: %s\n", ec.message().c_str());
    std::exit(1);
  }
  return exe.parent_path();
}

std::filesystem::path ConfigDir() { return ProgramDir() / "configs"; }

}  // namespace morvane::config
