/*
 * Runs RotatingWriter on real files, with a separate folder for each test, and checks names,
 * numbering and clean-up. Clean-ups run in background threads, so the tests call WaitForCleanup
 * before they list the folder. Times are built from local clock readings, since PeriodName names
 * files after local time.
 */
#include "pkg/logger/rotatelog.h"

#include <gtest/gtest.h>

#include <fstream>

namespace morvane::logger {
namespace {
namespace fs = std::filesystem;

std::chrono::system_clock::time_point LocalTime(int year, int mon, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = mon - 1, tm.tm_mday = day;
  tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s, tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class RotatingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart.
    dir_ = fs::temp_directory_path() /
           ("rotatelog_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only removes leftovers; the writer creates the folder itself when it first opens a file.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(RotatingWriterTest, DefaultsApplyBelowOne) {
  RotatingWriter w(dir_, std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1), 0);
  EXPECT_EQ(w.max_age(), std::chrono::hours(24 * 7));
  EXPECT_EQ(w.rotation_time(), std::chrono::hours(12));
  EXPECT_EQ(w.rotation_size(), 10485760);
}

TEST_F(RotatingWriterTest, NamesFilesAfterThePeriodStart) {
  RotatingWriter w(dir_, std::chrono::hours(1), std::chrono::hours(12), 1 << 20);
  // 13:20 lies 80 minutes past noon, where the day's second 12-hour period starts; 11:59:59 below
  // still belongs to the one from midnight.
  EXPECT_EQ(w.PeriodName(LocalTime(2026, 12, 16, 13, 20, 0)), "20261216_12_00_00.log");
  EXPECT_EQ(w.PeriodName(LocalTime(2026, 12, 16, 11, 59, 59)), "20261216_00_00_00.log");
  RotatingWriter hourly(dir_, std::chrono::hours(1), std::chrono::hours(1), 1 << 20);
  EXPECT_EQ(hourly.PeriodName(LocalTime(2026, 1, 2, 3, 4, 5)), "20260102_03_00_00.log");
}

TEST_F(RotatingWriterTest, ContinuesInNumberedFilesPastTheSize) {
  auto now = LocalTime(2026, 12, 16, 13, 20, 0);
  // The clock reads now by reference, so assigning to now later moves the writer's time.
  RotatingWriter w(dir_, std::chrono::hours(24), std::chrono::hours(12), 10, [&] { return now; });
  w.Write("0123456789\n");  // 11 bytes: the file is full after this entry
  w.Write("second\n");
  // The first numbered file holds 7 bytes, below the limit of 10, so this entry still goes there
  // and brings it to 18; the next one opens ".2".
  w.Write("third line\n");
  w.Write("fourth\n");
  w.WaitForCleanup();
  EXPECT_EQ(Names(), (std::vector<std::string>{"20261216_12_00_00.log", "20261216_12_00_00.log.1",
                                               "20261216_12_00_00.log.2"}));
  // A new period starts a new file.
  now = LocalTime(2026, 12, 17, 0, 0, 1);
  w.Write("next day\n");
  w.WaitForCleanup();
  EXPECT_EQ(w.CurrentPath().filename(), "20261217_00_00_00.log");
}

TEST_F(RotatingWriterTest, DeletesOnlyOwnFilesOlderThanMaxAge) {
  fs::create_directories(dir_);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  for (const char* name : {"20250101_00_00_00.log", "20250101_00_00_00.log.3", "notes.txt",
                           "20250101_00_00_00.log_symlink", "app.log"}) {
    std::ofstream(dir_ / name) << "x";
    fs::last_write_time(dir_ / name, old_time);
  }
  // Kept because it was just written: age is taken from the modification time, not from the date
  // in the name.
  std::ofstream(dir_ / "20261201_00_00_00.log") << "recent";
  RotatingWriter w(dir_, std::chrono::hours(24 * 30), std::chrono::hours(12), 1 << 20);
  w.Write("line\n");
  w.WaitForCleanup();
  const auto names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "20250101_00_00_00.log"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "20250101_00_00_00.log.3"), 0);
  for (const char* kept :
       {"notes.txt", "app.log", "20250101_00_00_00.log_symlink", "20261201_00_00_00.log"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
  }
  for (const auto& n : names) EXPECT_EQ(n.find("_lock"), std::string::npos) << n;
}

}  // namespace
}  // namespace morvane::logger
