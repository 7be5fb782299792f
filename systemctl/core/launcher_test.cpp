#include "systemctl/core/launcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pkg/testutil/process.h"
#include "systemctl/core/systemd_unit.h"

namespace morvane::svc {
namespace {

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
    host_.executable = root() / "bin" / "morvane-svc";
    host_.systemd = {root() / "units", root() / "booted", (root() / "systemctl").string()};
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
  EXPECT_EQ(Calls(), "is-active morvane.service\ndisable morvane.service\ndaemon-reload\n");

  EXPECT_EQ(Launch({"uninstall"}),
            ">>> uninstall\t\tthe service is not installed: " + Unit().string() + "\n");
}

TEST_F(LauncherTest, WithoutSystemdEveryActionSaysSoAndNothingRuns) {
  std::filesystem::remove(root() / "booted");
  for (const std::string word : {"install", "start", "stop"}) {
    EXPECT_EQ(Launch({word}), fmt::format(">>> {:<9}\t\tno service system detected: systemd is "
                                          "not running on this host\n",
                                          word));
  }
  EXPECT_EQ(Launch({"status"}), "");
  EXPECT_FALSE(std::filesystem::exists(root() / "calls"));
  EXPECT_FALSE(std::filesystem::exists(Unit()));
}

}  // namespace
}  // namespace morvane::svc
