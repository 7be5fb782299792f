/*
 * Appends log data to a file named after the current time period and moves on to another when the
 * period changes or the file is full. Write takes the lock, asks PeriodName for the name and calls
 * OpenFor when needed; OpenFor picks the file and starts a clean-up thread. That thread works on
 * copies of what it needs and reports its end through the shared Cleanups count, on which
 * WaitForCleanup and the destructor wait.
 */
#include "pkg/logger/rotatelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace morvane::logger {
namespace fs = std::filesystem;
namespace {

constexpr auto kDefaultMaxAge = std::chrono::hours(24 * 7);
constexpr auto kDefaultRotationTime = std::chrono::hours(12);
constexpr int64_t kDefaultRotationSize = 10 * 1024 * 1024;

// True for names this writer makes: "YYYYMMDD_HH_MM_SS.log", optionally followed by ".N".
bool IsOwnLogName(std::string_view name) {
  // The 17 characters of date and time plus ".log" make 21.
  if (name.size() < 21) return false;
  const std::string_view head = name.substr(0, 21);
  for (size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (i == 8 || i == 11 || i == 14) {
      if (c != '_') return false;
    } else if (i >= 17) {
      if (head.substr(17) != ".log") return false;
      break;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  std::string_view rest = name.substr(21);
  if (rest.empty()) return true;
  if (rest[0] != '.' || rest.size() < 2) return false;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

RotatingWriter::RotatingWriter(fs::path dir, std::chrono::nanoseconds max_age,
                               std::chrono::nanoseconds rotation_time, int64_t rotation_size,
                               Clock clock)
    : dir_(std::move(dir)),
      max_age_(max_age.count() < 1 ? kDefaultMaxAge : max_age),
      rotation_time_(rotation_time.count() < 1 ? kDefaultRotationTime : rotation_time),
      rotation_size_(rotation_size < 1 ? kDefaultRotationSize : rotation_size),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

RotatingWriter::~RotatingWriter() {
  WaitForCleanup();
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingWriter::PeriodName(std::chrono::system_clock::time_point t) const {
  // Take the local wall-clock reading, treat it as UTC and truncate it to the period.
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  // timegm reads the local fields as UTC, which puts the starts of 12-hour periods at local
  // midnight and noon.
  const int64_t wall = static_cast<int64_t>(timegm(&local));
  // A period under one second would become 0 and divide by zero below, so it counts as one second.
  const int64_t period = std::max<int64_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(rotation_time_).count());
  // Adding period before the second modulo keeps the remainder non-negative for times before 1970.
  // With 12 hours (43,200 s), 13:20 leaves a remainder of 4,800 s and gives 12:00.
  int64_t start = wall - ((wall % period) + period) % period;
  const std::time_t start_t = static_cast<std::time_t>(start);
  std::tm tm{};
  gmtime_r(&start_t, &tm);
  return fmt::format("{:04}{:02}{:02}_{:02}_{:02}_{:02}.log", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

fs::path RotatingWriter::CurrentPath() const {
  std::lock_guard lock(mu_);
  return path_;
}

void RotatingWriter::OpenFor(const std::string& period_name) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (!ec) fs::permissions(dir_, fs::perms(0755), fs::perm_options::replace, ec);
  fs::path candidate = dir_ / period_name;
  // Continue in the first free numbered name when the period's file is already full.
  for (int n = 1;; ++n) {
    // A missing file ends the search, and so does one with room left, which is how a restarted
    // process goes on in its last file.
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || st.st_size < rotation_size_) break;
    candidate = dir_ / fmt::format("{}.{}", period_name, n);
  }
  const int fd = ::open(candidate.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // On failure an already open file and its name stay in use, and the next Write tries again.
  if (fd < 0) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  struct stat st {};
  size_ = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  period_name_ = period_name;
  path_ = candidate;
  StartCleanup(candidate);
}

void RotatingWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  const std::string name = PeriodName(clock_());
  // The size is checked before writing, so an entry is never split between files but may push one
  // past the limit.
  if (fd_ < 0 || name != period_name_ || size_ >= rotation_size_) OpenFor(name);
  if (fd_ < 0) return;
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
    size_ += n;
  }
}

void RotatingWriter::StartCleanup(const fs::path& opened) {
  const fs::path lock_path = opened.string() + "_lock";
  // O_EXCL lets only one creator succeed, so two writers opening the same file do not both clean
  // up at once.
  const int lock_fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (lock_fd < 0) {
    std::fprintf(stderr, "failed to create lock file %s for log clean-up\n", lock_path.c_str());
    return;
  }
  ::close(lock_fd);
  const auto cutoff = clock_() - max_age_;
  {
    // Counted before the thread starts, so that a WaitForCleanup called right afterwards sees it.
    std::lock_guard guard(cleanups_->mu);
    ++cleanups_->running;
  }
  std::thread([dir = dir_, lock_path, cutoff, cleanups = cleanups_] {
    std::error_code ec;
    std::vector<fs::path> old;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (EndsWith(name, "_lock") || EndsWith(name, "_symlink") || !IsOwnLogName(name)) continue;
      std::error_code sec;
      const auto mtime = fs::last_write_time(entry.path(), sec);
      if (sec) continue;
      const auto mtime_sys = std::chrono::file_clock::to_sys(mtime);
      if (mtime_sys < cutoff) old.push_back(entry.path());
    }
    // Deleted only after the listing is done, so the folder is not changed while it is being read.
    for (const auto& p : old) fs::remove(p, ec);
    // The lock file goes before the count drops, so whoever waits for the clean-up no longer finds
    // it.
    fs::remove(lock_path, ec);
    std::lock_guard guard(cleanups->mu);
    if (--cleanups->running == 0) cleanups->done.notify_all();
  }).detach();
}

void RotatingWriter::WaitForCleanup() {
  std::unique_lock lock(cleanups_->mu);
  cleanups_->done.wait(lock, [this] { return cleanups_->running == 0; });
}

}  // namespace morvane::logger
