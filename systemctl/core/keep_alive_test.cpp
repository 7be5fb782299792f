/*
 * Drives KeepAlive with real child processes, using shell scripts as the server and the lines they
 * leave in "runs" as the sign that one is up. The output stream is read only after Wait has joined
 * the loop thread, since that thread writes to it without a lock. The restart delay is cut to 50
 * ms, while the printed message keeps its fixed text of 5 seconds.
 */
#include "systemctl/core/keep_alive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "pkg/testutil/process.h"

namespace morvane::svc {
namespace {

using std::chrono::milliseconds;

// A file that does not exist yet reads as empty, which lets AwaitRuns poll before the first run
// has written anything.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Stand-in server programs are small shell scripts; each appends to "$runs", the file "runs"
// beside it.
class KeepAliveTest : public ::testing::Test {
 protected:
  std::filesystem::path Program(const std::string& body) {
    const auto path = dir_.path() / "morvane";
    std::ofstream(path) << "#!/bin/sh\nruns=\"$(dirname \"$0\")/runs\"\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
  }
  KeepAliveOptions Options(milliseconds grace = std::chrono::seconds(10)) {
    return {dir_.path() / "morvane", dir_.path() / "work", milliseconds(50), grace};
  }
  std::string Runs() const { return ReadFile(dir_.path() / "runs"); }
  // Waits (without a time bound on the outcome: the test fails on the text) until `runs` holds
  // `n` lines or ten seconds have passed.
  void AwaitRuns(size_t n) const {
    for (int i = 0; i < 1000 && CountOf(Runs(), "\n") < n; ++i) {
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  testutil::TempDir dir_;
};

TEST_F(KeepAliveTest, RestartsAfterACleanExitAndAfterACrash) {
  std::filesystem::create_directories(dir_.path() / "work");
  // Alternates: exit 0, a crash (SIGSEGV), exit 3, ...
  Program(
      "echo run >> \"$runs\"\n"
      "n=$(wc -l < \"$runs\")\n"
      "ulimit -c 0\n"
      "case $((n % 3)) in 1) exit 0;; 2) kill -SEGV $$;; 0) exit 3;; esac\n");
  std::ostringstream out;
  {
    KeepAlive loop(Options(), out);
    loop.Start();
    // Once the fourth run has left its line, the runs with n % 3 equal to 1, 2 and 0 are over and
    // their messages printed, so the sequence checked below is complete.
    AwaitRuns(4);
    loop.Stop();
    loop.Wait();
  }
  const std::string runs = Runs();
  ASSERT_GE(CountOf(runs, "\n"), 4u) << runs;
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("start cmd >>>\n", 0), 0u) << text;
  EXPECT_NE(text.find("服务将会在 5 秒后重启\nsignal: Segmentation fault\n服务将会在 5 秒后重启\n"
                      "exit status 3\n服务将会在 5 秒后重启\n"),
            std::string::npos)
      << text;
  // One restart message for every run, an error line only for the unclean ones.
  EXPECT_EQ(CountOf(text, "服务将会在 5 秒后重启\n"), CountOf(runs, "\n")) << text;
  // The opening line belongs to the loop and not to a run, so restarts do not repeat it.
  EXPECT_EQ(CountOf(text, "start cmd >>>"), 1u);
}

TEST_F(KeepAliveTest, TheServerRunsInTheGivenFolder) {
  std::filesystem::create_directories(dir_.path() / "work");
  // exec puts sleep in the shell's own process, so the SIGTERM from Stop reaches it directly and
  // no sleep is left behind.
  Program("pwd -P >> \"$runs\"\nexec sleep 30\n");
  std::ostringstream out;
  KeepAlive loop(Options(), out);
  loop.Start();
  AwaitRuns(1);
  loop.Stop();
  loop.Wait();
  EXPECT_EQ(Runs(), std::filesystem::canonical(dir_.path() / "work").string() + "\n");
}

TEST_F(KeepAliveTest, AMissingProgramIsTriedAgainAndAgain) {
  std::ostringstream out;
  KeepAlive loop(Options(), out);
  loop.Start();
  // Nothing writes "runs" here, so the test waits a fixed time: 400 ms leaves room for several
  // attempts 50 ms apart, of which two are required.
  std::this_thread::sleep_for(milliseconds(400));
  loop.Stop();
  loop.Wait();
  const std::string failure =
      "start " + (dir_.path() / "morvane").string() + ": No such file or directory\n";
  const std::string text = out.str();
  EXPECT_GE(CountOf(text, failure + "服务将会在 5 秒后重启\n"), 2u) << text;
}

TEST_F(KeepAliveTest, StopAsksTheServerToShutDownFirst) {
  std::filesystem::create_directories(dir_.path() / "work");
  Program(
      "trap 'echo orderly >> \"$runs\"; exit 0' TERM\necho up >> \"$runs\"\n"
      "while :; do sleep 0.05; done\n");
  std::ostringstream out;
  KeepAlive loop(Options(), out);
  loop.Start();
  AwaitRuns(1);
  loop.Stop();
  loop.Wait();
  EXPECT_EQ(Runs(), "up\norderly\n");
  // The trap exits with 0, so there is no error line; the restart message still appears because
  // the loop prints it after every run and looks at the stop only afterwards.
  EXPECT_EQ(out.str(), "start cmd >>>\n服务将会在 5 秒后重启\n");
}

TEST_F(KeepAliveTest, AServerThatIgnoresTheStopIsKilledAfterTheGrace) {
  std::filesystem::create_directories(dir_.path() / "work");
  Program("trap '' TERM\necho up >> \"$runs\"\nwhile :; do sleep 0.05; done\n");
  std::ostringstream out;
  // The script ignores SIGTERM, so Wait uses up this grace and sends SIGKILL; the short value
  // keeps the test from taking ten seconds.
  KeepAlive loop(Options(milliseconds(300)), out);
  loop.Start();
  AwaitRuns(1);
  loop.Stop();
  loop.Wait();
  EXPECT_EQ(Runs(), "up\n");
  EXPECT_EQ(out.str(), "start cmd >>>\nsignal: Killed\n服务将会在 5 秒后重启\n");
}

}  // namespace
}  // namespace morvane::svc
