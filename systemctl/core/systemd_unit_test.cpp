/*
 * Checks the unit text in two ways: one test compares it with the full expected file, the other
 * writes it to disk and lets systemd-analyze judge it. The second test therefore needs that
 * program on the host.
 */
#include "systemctl/core/systemd_unit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "pkg/testutil/process.h"
#include "systemctl/core/command.h"

namespace morvane::svc {
namespace {

// The values follow the field order of ServiceConfig. Its first three fields are all strings, so
// reordering them there would still compile here and silently swap the values.
ServiceConfig Config(const std::filesystem::path& executable) {
  return {"morvane", "morvane", "morvane_linux", executable, kOpenFileLimit};
}

// A lone shebang line is enough, since the launcher only has to exist and be executable for the
// check.
void WriteExecutable(const std::filesystem::path& path) {
  std::ofstream(path) << "#!/bin/sh\n";
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

TEST(SystemdUnit, HoldsEveryLineInOrder) {
  EXPECT_EQ(SystemdUnit(Config("/opt/morvane/morvane-svc")),
            "[Unit]\n"
            "Description=morvane_linux\n"
            "ConditionFileIsExecutable=/opt/morvane/morvane-svc\n"
            "\n"
            "[Service]\n"
            "StartLimitInterval=5\n"
            "StartLimitBurst=10\n"
            "ExecStart=/opt/morvane/morvane-svc\n"
            "LimitNOFILE=102400\n"
            "Restart=always\n"
            "RestartSec=120\n"
            "EnvironmentFile=-/etc/sysconfig/morvane\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

// systemd itself reads the file: a launcher in a folder whose name holds a blank, a "%" and a
// "$" must still be the one executable it starts.
TEST(SystemdUnit, IsAcceptedBySystemdAnalyzeVerify) {
  testutil::TempDir dir;
  // The second folder exercises both kinds of escaping: its "100%" is written as "100%%" in both
  // path settings, and its blanks make ExecStart quoted, while "$HOME" stays as it is.
  for (const char* folder : {"plain", "with blank 100% $HOME"}) {
    const auto exe_dir = dir.path() / folder;
    std::filesystem::create_directories(exe_dir);
    WriteExecutable(exe_dir / "morvane-svc");
    const auto unit = exe_dir / "morvane.service";
    std::ofstream(unit) << SystemdUnit(Config(exe_dir / "morvane-svc"));

    auto verified = RunCommand("systemd-analyze", {"verify", unit.string()});
    ASSERT_TRUE(verified) << verified.error().text();
    EXPECT_EQ(DescribeExit(verified->wait_status), "") << folder << ": " << verified->output;
    // A warning need not change the exit status, so the output has to be empty as well.
    EXPECT_EQ(verified->output, "") << folder;

    // The check is real: a launcher that is not there is refused.
    std::filesystem::remove(exe_dir / "morvane-svc");
    verified = RunCommand("systemd-analyze", {"verify", unit.string()});
    ASSERT_TRUE(verified);
    EXPECT_NE(DescribeExit(verified->wait_status), "") << folder;
  }
}

}  // namespace
}  // namespace morvane::svc
