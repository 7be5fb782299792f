/*
 * Looks up the folder of the running executable and derives the other folders from it. The
 * lookup's result, path or error, is kept in one function-local static that the functions here
 * share, so a failed lookup is not tried again and they all agree on it.
 */
#include "internal/config/paths.h"

namespace morvane::config {
namespace {

const Result<std::filesystem::path>& Found() {
  static const Result<std::filesystem::path> found = []() -> Result<std::filesystem::path> {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Errorf("cannot find the program's path: {}", ec.message());
    return exe.parent_path();
  }();
  return found;
}

}  // namespace

Status CheckProgramDir() {
  if (!Found()) return Unexpected(Found().error());
  return {};
}

std::filesystem::path ProgramDir() { return Found() ? *Found() : std::filesystem::path(); }

// After a failed lookup this is the relative path "configs", since ProgramDir() is then empty.
std::filesystem::path ConfigDir() { return ProgramDir() / "configs"; }

Status EnterProgramDir() {
  if (auto found = CheckProgramDir(); !found) return found;
  std::error_code ec;
  std::filesystem::current_path(ProgramDir(), ec);
  if (ec)
    return Errorf("cannot enter the program's folder {}: {}", ProgramDir().string(), ec.message());
  return {};
}

}  // namespace morvane::config
