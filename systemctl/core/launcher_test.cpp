#include "systemctl/core/launcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pkg/testutil/process.h"
#include "systemctl/core/systemd_unit.h"
#include "systemctl/core/sysv_script.h"

namespace morvane::svc {
namespace {

// Gives an empty string for a file that does not exist, so a call log that was never written
// compares equal to no calls.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A host with a systemd of its own: a unit folder, the "booted" marker and a stand-in systemctl
// that records every call, answers "is-active" with the state in a file, and fails the verbs
// listed in another file with exit status 5.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root() / "units");
    std::filesystem::create_directories(root() / "booted");
    // Nothing is created at this path; the tests need it only as text for the unit.
    host_.executable = root() / "bin" / "morvane-svc";
    host_.systemd = {root() / "units", root() / "booted", (root() / "systemctl").string()};
    // No SysV init folder: systemd's path only, even when it is not running.
    host_.sysv = {root() / "no-init.d", root().string(), root() / "run", root() / "log"};
    // is-active exits with 3 whatever the state file says, and tests with "active" still expect
    // the running line: the state is taken from the printed word and not from the exit status.
    // That answer comes before the look into "failing", so Fail cannot affect it. For the other
    // verbs grep -x wants a whole line to match, so failing "restart" leaves "start" working.
    std::ofstream(root() / "systemctl") << "#!/bin/sh\n"
                                           "cd \"$(dirname \"$0\")\"\n"
                                           "echo \"$*\" >> calls\n"
                                           "if [ \"$1\" = is-active ]; then cat state; exit 3; fi\n"
                                           "if grep -qx \"$1\" failing 2>/dev/null; then\n"
                                           "  echo \"Failed to $1 $2.\" >&2; exit 5\n"
                                           "fi\n";
    std::filesystem::permissions(root() / "systemctl", std::filesystem::perms(0755));
    SetState("inactive");
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path Unit() const { return root() / "units" / "morvane.service"; }
  void SetState(const std::string& state) { std::ofstream(root() / "state") << state << "\n"; }
  void Fail(const std::string& verb) {
    std::ofstream(root() / "failing", std::ios::app) << verb << "\n";
  }
  // The text only has to differ from a generated unit; it is the file's presence that makes the
  // service count as installed.
  void Installed() { std::ofstream(Unit()) << "an older unit\n"; }
  std::string Calls() const { return ReadFile(root() / "calls"); }

  std::string Launch(const std::vector<std::string>& words) {
    std::ostringstream out;
    Start({kServiceName, kDescription, kServerProgram}, words, host_, out);
    return out.str();
  }

  testutil::TempDir dir_;
  Host host_;
};

TEST_F(LauncherTest, InstallOnAFreshHostWritesTheUnitAndEnablesIt) {
  // With no unit file there is no status line, and the log below holds no is-active call.
  EXPECT_EQ(Launch({"install"}), ">>> install  \t\tOK\n");
  // The stop before it is tried and ignored; nothing is started.
  EXPECT_EQ(Calls(), "stop morvane.service\ndaemon-reload\nenable morvane.service\n");
  EXPECT_EQ(ReadFile(Unit()),
            SystemdUnit({"morvane", "morvane", "morvane_linux", host_.executable, kOpenFileLimit}));
  EXPECT_EQ(std::filesystem::status(Unit()).permissions(), std::filesystem::perms(0644));
}

TEST_F(LauncherTest, InstallOverARunningServiceStopsAndRemovesItFirst) {
  Installed();
  SetState("active");
  EXPECT_EQ(Launch({"install"}), "Detect current status: morvane R\n>>> install  \t\tOK\n");
  // In order: the status query, the stop, the uninstall with its disable and reload, then the
  // install with its own reload and enable. The two reloads in a row thus come from two different
  // actions.
  EXPECT_EQ(Calls(),
            "is-active morvane.service\n"
            "stop morvane.service\n"
            "disable morvane.service\n"
            "daemon-reload\n"
            "daemon-reload\n"
            "enable morvane.service\n");
  EXPECT_NE(ReadFile(Unit()), "an older unit\n");
}

TEST_F(LauncherTest, ControlWordsGoToSystemctlAndReportTheirOutcome) {
  Installed();
  Fail("stop");
  struct Case {
    std::string word, state, out, calls;
  };
  // A "failed" service is shown as stopped, while "activating" is neither running nor stopped and
  // prints no line. The stop row also shows how an error is made up: the command, how it ended and
  // its trimmed output.
  const std::vector<Case> cases = {
      {"start", "inactive", "Detect current status:: morvane S\n>>> start    \t\tOK\n",
       "start morvane.service\n"},
      {"restart", "failed", "Detect current status:: morvane S\n>>> restart  \t\tOK\n",
       "restart morvane.service\n"},
      {"stop", "active",
       "Detect current status: morvane R\n>>> stop     \t\t" + (root() / "systemctl").string() +
           " stop morvane.service: exit status 5: Failed to stop morvane.service.\n",
       "stop morvane.service\n"},
      // Not a command word: the status line alone.
      {"status", "active", "Detect current status: morvane R\n", ""},
      {"status", "activating", "", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(root() / "calls");
    SetState(c.state);
    EXPECT_EQ(Launch({c.word}), c.out) << c.word;
    EXPECT_EQ(Calls(), "is-active morvane.service\n" + c.calls) << c.word;
  }
}

TEST_F(LauncherTest, UninstallRemovesTheUnitAndRefusesWhenThereIsNone) {
  Installed();
  EXPECT_EQ(Launch({"uninstall"}), "Detect current status:: morvane S\n>>> uninstall\t\tOK\n");
  EXPECT_FALSE(std::filesystem::exists(Unit()));
  // No stop is sent: uninstall by itself only disables and reloads, and the stop seen in the
  // install tests belongs to install.
  EXPECT_EQ(Calls(), "is-active morvane.service\ndisable morvane.service\ndaemon-reload\n");

  EXPECT_EQ(Launch({"uninstall"}),
            ">>> uninstall\t\tthe service is not installed: " + Unit().string() + "\n");
}

TEST_F(LauncherTest, WithoutAServiceSystemEveryActionSaysSoAndNothingRuns) {
  std::filesystem::remove(root() / "booted");
  for (const std::string word : {"install", "start", "stop"}) {
    EXPECT_EQ(Launch({word}),
              fmt::format(">>> {:<9}\t\tno service system detected: neither a running systemd "
                          "nor SysV init scripts (an init folder with update-rc.d or chkconfig) "
                          "on this host\n",
                          word));
  }
  // Only the status line could appear for this word, and without a service system there is none.
  EXPECT_EQ(Launch({"status"}), "");
  EXPECT_FALSE(std::filesystem::exists(root() / "calls"));
  EXPECT_FALSE(std::filesystem::exists(Unit()));
}

// A host without a running systemd but with an init folder and stand-ins of update-rc.d (or
// chkconfig) and service in the folders searched for tools. Each stand-in records its call;
// "service <name> status" ends with the code in the file "status"; the tools listed in
// "failing" fail with exit status 1.
class SysvLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"init.d", "sbin", "run", "log"}) {
      std::filesystem::create_directories(root() / folder);
    }
    host_.executable = root() / "bin" / "morvane-svc";
    // The "not-booted" folder is never created, which rules systemd out and leaves the SysV paths.
    host_.systemd = {root() / "units", root() / "not-booted", "systemctl"};
    host_.sysv = {root() / "init.d", (root() / "sbin").string(), root() / "run", root() / "log"};
    for (const char* tool : {"update-rc.d", "service"}) AddTool(tool);
    // 3 is an answer that counts as stopped, so tests begin with a service that is not running.
    SetStatus(3);
  }

  // The script takes its own name from $0, so one body serves all the tools. "service" is called
  // with the service name first, which makes $2 the verb; the status answer exits before the look
  // into "failing", so Fail("service") breaks the actions but not the status query.
  void AddTool(const std::string& name) {
    const auto path = root() / "sbin" / name;
    std::ofstream(path)
        << "#!/bin/sh\n"
           "root=\"$(dirname \"$0\")/..\"\n"
           "tool=\"$(basename \"$0\")\"\n"
           "echo \"$tool $*\" >> \"$root/calls\"\n"
           "if [ \"$tool $2\" = \"service status\" ]; then exit \"$(cat \"$root/status\")\"; fi\n"
           "if grep -qxF \"$tool\" \"$root/failing\" 2>/dev/null; then\n"
           "  echo \"$tool failed\" >&2; exit 1\n"
           "fi\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }
  // A script in place of the one install writes, recording how it is run.
  void Installed() {
    // Ends with 0 for any verb other than status, since the "failing" list is not looked at here.
    std::ofstream(Script())
        << "#!/bin/sh\n"
           "root=\"$(dirname \"$0\")/..\"\n"
           "echo \"script $*\" >> \"$root/calls\"\n"
           "if [ \"$1\" = status ]; then exit \"$(cat \"$root/status\")\"; fi\n";
    std::filesystem::permissions(Script(), std::filesystem::perms(0755));
  }
  void SetStatus(int code) { std::ofstream(root() / "status") << code << "\n"; }
  void Fail(const std::string& tool) {
    std::ofstream(root() / "failing", std::ios::app) << tool << "\n";
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path Script() const { return root() / "init.d" / "morvane"; }
  // Reading also clears the log, so each check sees just the calls made since the one before.
  std::string Calls() {
    std::string calls = ReadFile(root() / "calls");
    std::filesystem::remove(root() / "calls");
    return calls;
  }
  std::string Launch(const std::vector<std::string>& words) {
    std::ostringstream out;
    Start({kServiceName, kDescription, kServerProgram}, words, host_, out);
    return out.str();
  }

  testutil::TempDir dir_;
  Host host_;
};

TEST_F(SysvLauncherTest, InstallWritesTheScriptAndRegistersIt) {
  // No script exists yet, so the log has neither a status query nor a call that unregisters.
  EXPECT_EQ(Launch({"install"}), ">>> install  \t\tOK\n");
  // The stop before it is tried and ignored; nothing is started.
  EXPECT_EQ(Calls(), "service morvane stop\nupdate-rc.d morvane defaults\n");
  const ServiceConfig config{"morvane", "morvane", "morvane_linux", host_.executable,
                             kOpenFileLimit};
  EXPECT_EQ(ReadFile(Script()), SysvScript(config, host_.sysv));
  EXPECT_EQ(std::filesystem::status(Script()).permissions(), std::filesystem::perms(0755));

  // Over an installed and running service: stopped and unregistered first.
  SetStatus(0);
  // The script from the first install is now in place, so the status query and the unregistering
  // take part.
  EXPECT_EQ(Launch({"install"}), "Detect current status: morvane R\n>>> install  \t\tOK\n");
  EXPECT_EQ(Calls(),
            "service morvane status\n"
            "service morvane stop\n"
            "update-rc.d -f morvane remove\n"
            "update-rc.d morvane defaults\n");
}

TEST_F(SysvLauncherTest, ControlWordsGoThroughServiceOrTheScript) {
  Installed();
  Fail("service");
  struct Case {
    int status;
    std::string word, out, calls;
  };
  const std::string tool = (root() / "sbin" / "service").string();
  // Codes 1 and 3 both count as stopped and 0 as running; 4 counts as neither and prints no line.
  const std::vector<Case> with_service = {
      {3, "start",
       "Detect current status:: morvane S\n>>> start    \t\t" + tool +
           " morvane start: exit status 1: service failed\n",
       "service morvane start\n"},
      {0, "status", "Detect current status: morvane R\n", ""},
      {1, "status", "Detect current status:: morvane S\n", ""},
      {4, "status", "", ""},
  };
  for (const auto& c : with_service) {
    SetStatus(c.status);
    EXPECT_EQ(Launch({c.word}), c.out) << c.word << " " << c.status;
    EXPECT_EQ(Calls(), "service morvane status\n" + c.calls) << c.word << " " << c.status;
  }

  // Without "service" the script itself is run.
  std::filesystem::remove(root() / "sbin" / "service");
  // Fail("service") is still in force, but that tool is gone and the script does not read the
  // list, so these actions succeed.
  const std::vector<Case> by_script = {
      {3, "start", "Detect current status:: morvane S\n>>> start    \t\tOK\n", "script start\n"},
      {0, "restart", "Detect current status: morvane R\n>>> restart  \t\tOK\n", "script restart\n"},
      {0, "stop", "Detect current status: morvane R\n>>> stop     \t\tOK\n", "script stop\n"},
  };
  for (const auto& c : by_script) {
    SetStatus(c.status);
    EXPECT_EQ(Launch({c.word}), c.out) << c.word;
    EXPECT_EQ(Calls(), "script status\n" + c.calls) << c.word;
  }
}

TEST_F(SysvLauncherTest, UninstallUnregistersAndRemovesTheScript) {
  Installed();
  EXPECT_EQ(Launch({"uninstall"}), "Detect current status:: morvane S\n>>> uninstall\t\tOK\n");
  EXPECT_FALSE(std::filesystem::exists(Script()));
  EXPECT_EQ(Calls(), "service morvane status\nupdate-rc.d -f morvane remove\n");
  EXPECT_EQ(Launch({"uninstall"}),
            ">>> uninstall\t\tthe service is not installed: " + Script().string() + "\n");
}

TEST_F(SysvLauncherTest, ChkconfigRegistersWhereUpdateRcDIsMissing) {
  std::filesystem::remove(root() / "sbin" / "update-rc.d");
  AddTool("chkconfig");
  EXPECT_EQ(Launch({"install"}), ">>> install  \t\tOK\n");
  EXPECT_EQ(Launch({"uninstall"}), "Detect current status:: morvane S\n>>> uninstall\t\tOK\n");
  // One log covers both launches: the first two lines are the install, the last two the uninstall.
  EXPECT_EQ(Calls(),
            "service morvane stop\n"
            "chkconfig --add morvane\n"
            "service morvane status\n"
            "chkconfig --del morvane\n");
  EXPECT_FALSE(std::filesystem::exists(Script()));

  // A script that cannot be registered is not left behind.
  Fail("chkconfig");
  const std::string out = Launch({"install"});
  // The comparison ends at the exit status, as the tool's own message may follow it.
  EXPECT_TRUE(out.starts_with(">>> install  \t\t" + (root() / "sbin" / "chkconfig").string() +
                              " --add morvane: exit status 1"))
      << out;
  EXPECT_FALSE(std::filesystem::exists(Script()));
}

TEST_F(SysvLauncherTest, AnInitFolderWithoutARegistrationToolIsNoServiceSystem) {
  // The init folder and "service" are still there; with neither update-rc.d nor chkconfig that is
  // not enough, and install ends before a tool is called or a script is left in the folder.
  std::filesystem::remove(root() / "sbin" / "update-rc.d");
  EXPECT_TRUE(Launch({"install"}).starts_with(">>> install  \t\tno service system detected"));
  EXPECT_FALSE(std::filesystem::exists(Script()));
  EXPECT_EQ(ReadFile(root() / "calls"), "");
}

}  // namespace
}  // namespace morvane::svc
