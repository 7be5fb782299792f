// Helpers shared by the engine's unit tests: a clock that moves only when told, a temporary
// program folder holding task files, and a capture of the default logger's lines.
//
// Thread-safety: FakeClock may be read from any thread; LogCapture swaps the default logger
// and must be made and destroyed while no other thread logs.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crontab/scheduler.h"
#include "crontab/task_file.h"
#include "pkg/logger/logger.h"

namespace morvane::crontab::testing {

class FakeClock {
 public:
  explicit FakeClock(SystemTime start) : now_(start.time_since_epoch().count()) {}
  NowFunc Func() {
    return [this] { return Now(); };
  }
  SystemTime Now() const { return SystemTime(SystemTime::duration(now_.load())); }
  void Advance(SystemTime::duration d) { now_ += d.count(); }

 private:
  std::atomic<SystemTime::duration::rep> now_;
};

// A gate that blocks jobs until opened.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls `done` every 10 ms until it holds or `limit` passes; returns whether it held.
template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A fresh folder standing for the program's folder, removed at the end of the test.
class ProgramFolder {
 public:
  ProgramFolder()
      : dir_(std::filesystem::temp_directory_path() /
             ("crontab_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "configs");
  }
  ~ProgramFolder() { std::filesystem::remove_all(dir_); }

  // Writes `text` to the file at `relative` below the folder and returns its path.
  std::filesystem::path Write(const std::string& relative, const std::string& text) const {
    const auto path = dir_ / relative;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  std::vector<std::filesystem::path> Locations() const { return TaskFileLocations(dir_); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// One [[Tasks]] table.
inline std::string TaskToml(const std::string& key, const std::string& func,
                            const std::string& cron, const std::string& expired = "0") {
  return "[[Tasks]]\nKey = \"" + key + "\"\nTitle = \"" + key + " title\"\nCron = \"" + cron +
         "\"\n[Tasks.Func]\nName = \"" + func + "\"\nExpired = " + expired + "\n";
}

class LogCapture {
 public:
  LogCapture() : previous_(logger::Default()) {
    logger::SetDefault(logger::Logger({[this](std::string_view line) {
                                        std::lock_guard lock(mu_);
                                        lines_.emplace_back(line);
                                      }},
                                      {}));
  }
  ~LogCapture() { logger::SetDefault(previous_); }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  logger::Logger previous_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace morvane::crontab::testing
