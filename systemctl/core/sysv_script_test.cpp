#include "systemctl/core/sysv_script.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "pkg/testutil/process.h"
#include "systemctl/core/command.h"

namespace morvane::svc {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "<exit code> <output>" of the script run with `verb`.
std::string RunScript(const std::filesystem::path& script, const std::string& verb) {
  auto ran = RunCommand(script.string(), {verb});
  if (!ran) return ran.error().text();
  const int code = WIFEXITED(ran->wait_status) ? WEXITSTATUS(ran->wait_status) : -1;
  return std::to_string(code) + " " + ran->output;
}

TEST(SysvScript, ShellQuoteKeepsEveryCharacterLiteral) {
  EXPECT_EQ(ShellQuote("/opt/morvane"), "'/opt/morvane'");
  EXPECT_EQ(ShellQuote("it's $HOME"), R"('it'\''s $HOME')");
}

// The script run by the system's shell, over a stand-in launcher that writes down where it
// runs, with what open-file limit and arguments, and ends on SIGTERM. The launcher's folder is
// once plain and once full of what a shell would expand.
TEST(SysvScript, StartsTheLauncherFromItsFolderReportsItAndStopsIt) {
  testutil::TempDir dir;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Where the hard limit is lower (a container without the right to raise it) the script
  // keeps the limit it was given.
  const std::string limit =
      files.rlim_max == RLIM_INFINITY || files.rlim_max >= rlim_t(kOpenFileLimit)
          ? std::to_string(kOpenFileLimit)
          : std::to_string(files.rlim_cur);
  for (const char* folder : {"plain", "with blank 100% $HOME 'quoted' `x`"}) {
    const auto exe_dir = dir.path() / folder;
    const SysvPaths paths{dir.path() / "init.d", "", exe_dir / "run", exe_dir / "log"};
    for (const auto& d : {exe_dir, paths.run_dir, paths.log_dir}) {
      std::filesystem::create_directories(d);
    }
    const auto launcher = exe_dir / "morvane-svc";
    std::ofstream(launcher) << "#!/bin/sh\n"
                               "echo \"$(pwd)|$(ulimit -n)|$#\" >> ran\n"
                               "trap 'echo stopped >> ran; exit 0' TERM\n"
                               "echo launcher output\n"
                               "while :; do sleep 0.1; done\n";
    std::filesystem::permissions(launcher, std::filesystem::perms(0755));
    const auto script = exe_dir / "morvane.init";
    std::ofstream(script) << SysvScript(
        {"morvane", "morvane", "morvane_linux", launcher, kOpenFileLimit}, paths);
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    const auto pid_file = paths.run_dir / "morvane.pid";

    EXPECT_EQ(RunScript(script, "status"), "3 morvane is not running\n") << folder;
    EXPECT_EQ(RunScript(script, "start"), "0 morvane started\n") << folder;
    for (int i = 0; i < 100 && ReadFile(exe_dir / "ran").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string ran = ReadFile(exe_dir / "ran");
    EXPECT_EQ(ran, exe_dir.string() + "|" + limit + "|0\n")
        << "its folder, the limit, no arguments";
    EXPECT_EQ(RunScript(script, "status"), "0 morvane is running\n") << folder;
    EXPECT_EQ(RunScript(script, "start"), "0 morvane is running\n") << folder;
    EXPECT_EQ(RunScript(script, "stop"), "0 morvane stopped\n") << folder;
    EXPECT_EQ(ReadFile(exe_dir / "ran"), ran + "stopped\n") << "started once, ended by SIGTERM";
    EXPECT_EQ(ReadFile(paths.log_dir / "morvane.log"), "launcher output\n") << folder;
    EXPECT_FALSE(std::filesystem::exists(pid_file)) << folder;
    EXPECT_EQ(RunScript(script, "stop"), "0 morvane is not running\n") << folder;

    std::ofstream(pid_file) << "999999999\n";  // no such process
    EXPECT_EQ(RunScript(script, "status"), "1 morvane is dead, its pid file remains\n") << folder;
    EXPECT_EQ(RunScript(script, "bogus").substr(0, 8), "2 Usage:") << folder;
  }
}

}  // namespace
}  // namespace morvane::svc
