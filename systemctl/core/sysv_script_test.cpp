#include "systemctl/core/sysv_script.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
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

// Whether process `pid` still runs: it exists and has not ended waiting to be reaped (an
// orphan's new parent need not reap it).
bool Runs(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(") ");
  return end != std::string::npos && stat[end + 2] != 'Z';
}

pid_t ReadPid(const std::filesystem::path& file) {
  for (int i = 0; i < 100 && ReadFile(file).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return static_cast<pid_t>(std::atoi(ReadFile(file).c_str()));
}

// A launcher killed outright leaves its server behind (a stand-in here, which does not end
// with its launcher as the real one does): stop finds it in the launcher's process group and
// ends it with SIGTERM.
TEST(SysvScript, StopEndsAServerThatOutlivedItsLauncher) {
  testutil::TempDir dir;
  const SysvPaths paths{dir.path() / "init.d", "", dir.path() / "run", dir.path() / "log"};
  for (const auto& d : {paths.run_dir, paths.log_dir}) std::filesystem::create_directories(d);
  const auto launcher = dir.path() / "morvane-svc";
  std::ofstream(launcher) << "#!/bin/sh\n"
                             "sh -c 'echo $$ > server.pid; trap \"echo stopped > server.end; "
                             "exit 0\" TERM; while :; do sleep 0.1; done' &\n"
                             "while :; do sleep 0.1; done\n";
  std::filesystem::permissions(launcher, std::filesystem::perms(0755));
  const auto script = dir.path() / "morvane.init";
  std::ofstream(script) << SysvScript(
      {"morvane", "morvane", "morvane_linux", launcher, kOpenFileLimit}, paths);
  std::filesystem::permissions(script, std::filesystem::perms(0755));

  ASSERT_EQ(RunScript(script, "start"), "0 morvane started\n");
  const pid_t server = ReadPid(dir.path() / "server.pid");
  const pid_t launched = ReadPid(paths.run_dir / "morvane.pid");
  ASSERT_GT(server, 0);
  ASSERT_GT(launched, 0);
  ASSERT_EQ(::kill(launched, SIGKILL), 0);
  for (int i = 0; i < 100 && Runs(launched); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(Runs(launched));
  ASSERT_TRUE(Runs(server));

  EXPECT_EQ(RunScript(script, "stop"), "0 morvane stopped\n");
  EXPECT_FALSE(Runs(server));
  EXPECT_EQ(ReadFile(dir.path() / "server.end"), "stopped\n");
  EXPECT_EQ(RunScript(script, "stop"), "0 morvane is not running\n");
  if (Runs(server)) ::kill(server, SIGKILL);
}

}  // namespace
}  // namespace morvane::svc
