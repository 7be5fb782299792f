/*
 * Runs helper programs to their end and turns the outcome into text the launcher can print.
 * RunChecked builds on RunCommand, which sends both output streams of the child into one pipe,
 * reads that pipe until it closes and only then reaps the child. The wait status then goes through
 * DescribeExit, whose empty string stands for success, so RunChecked needs no second test of the
 * status. FindProgram stands apart from these: it searches folders and starts nothing.
 */
#include "systemctl/core/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace morvane::svc {
namespace {

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& a : args) line += " " + a;
  return line;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string DescribeExit(int wait_status) {
  if (WIFEXITED(wait_status)) {
    const int code = WEXITSTATUS(wait_status);
    return code == 0 ? "" : "exit status " + std::to_string(code);
  }
  if (WIFSIGNALED(wait_status)) {
    return std::string("signal: ") + ::strsignal(WTERMSIG(wait_status));
  }
  return "ended with wait status " + std::to_string(wait_status);
}

std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::string& search_path) {
  std::string folders = search_path;
  if (folders.empty()) {
    const char* path = std::getenv("PATH");
    folders = path ? path : "";
  }
  size_t begin = 0;
  // begin may equal the size, so the piece after a last ':' is visited too. For "/bin::/sbin" the
  // pieces are "/bin", an empty one that is skipped, and "/sbin"; begin then becomes 12, past the
  // size of 11, and the loop ends.
  while (begin <= folders.size()) {
    size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty()) continue;  // an empty entry would mean the working folder
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    // With an error_code, a folder that is missing or cannot be read does not throw; the search
    // goes on with the next one.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<CommandOutput> RunCommand(const std::string& program, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return Errorf("{}: pipe: {}", CommandLine(program, args), std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe is close-on-exec but the copies made by dup2 are not, so the helper keeps its two
  // output streams and not the pipe's own descriptors.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The launcher blocks its stop signals for its own threads; the helper gets the defaults.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return Errorf("{}: {}", CommandLine(program, args), std::strerror(spawned));
  }

  std::string output;
  char buf[4096];
  // Reading comes before waitpid: a helper that prints more than the pipe holds would block in its
  // write and never end if the launcher waited first. End of data comes once the last holder of
  // the write end has closed it, which is why the launcher closed its own copy above.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return CommandOutput{wait_status, std::move(output)};
}

Result<std::string> RunChecked(const std::string& program, const std::vector<std::string>& args) {
  auto ran = RunCommand(program, args);
  if (!ran) return Unexpected(ran.error());
  const std::string how = DescribeExit(ran->wait_status);
  if (!how.empty()) {
    const std::string said = Trimmed(ran->output);
    return Errorf("{}: {}{}{}", CommandLine(program, args), how, said.empty() ? "" : ": ", said);
  }
  return std::move(ran->output);
}

}  // namespace morvane::svc
