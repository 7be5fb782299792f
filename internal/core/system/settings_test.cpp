#include "internal/core/system/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "crontab/task_file.h"
#include "crontab/test_support.h"

namespace morvane::system {
namespace {

using crontab::testing::ProgramFolder;
using crontab::testing::TaskToml;

const std::string kTasks = "Version = \"1.0\"\n" +
                           TaskToml("CleanVcode", "CleanVcode", "@every 10m", "600000000000") +
                           TaskToml("CleanFace", "CleanFace", "@daily", "3600000000000") +
                           TaskToml("CleanMotorVehicle", "CleanMotorVehicle", "@daily", "0");

// An engine started on a task file of the program folder, and the settings over both.
class SettingsTest : public ::testing::Test {
 protected:
  void StartWith(const std::string& text) {
    file_ = folder_.Write("configs/crontab.toml", text);
    if (started_) {
      ASSERT_TRUE(engine_.Reload());
      return;
    }
    engine_.SetTaskFiles(folder_.Locations());
    ASSERT_TRUE(engine_.Load());
    ASSERT_TRUE(engine_.Run());
    started_ = true;
  }
  std::string FileText() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  crontab::Model FileModel() const {
    auto m = crontab::ReadModel(file_, crontab::ExpiredForm::kIntegerOnly);
    EXPECT_TRUE(m) << m.error().text();
    return m.value_or(crontab::Model{});
  }
  static int64_t ExpiredOf(const std::vector<crontab::Task>& tasks, std::string_view key) {
    for (const auto& t : tasks) {
      if (t.key == key) return t.func.expired.count();
    }
    return -12345;
  }

  ProgramFolder folder_;
  bool started_ = false;
  std::filesystem::path file_;
  crontab::Engine engine_{nullptr, logger::Logger()};  // its "func not found" lines go nowhere
  Settings settings_{engine_, folder_.dir() / "configs" / "crontab.toml"};
};

TEST_F(SettingsTest, SetWritesNanosecondsReloadsAndReadsBackHours) {
  StartWith(kTasks);
  ResouceExpirtHour in;
  in.Face = 24;
  in.MotorVehicle = -2;
  in.Person = 5;  // the file has no "CleanPerson" task
  in.Video = in.Picture = in.File = in.Thing = 7;
  ASSERT_TRUE(settings_.SetConfigs(in));

  const auto model = FileModel();
  EXPECT_EQ(model.version, "1.0");
  EXPECT_EQ(ExpiredOf(model.tasks, "CleanFace"), 86'400'000'000'000);
  EXPECT_EQ(ExpiredOf(model.tasks, "CleanMotorVehicle"), -2 * kHourNanos);
  EXPECT_EQ(ExpiredOf(model.tasks, "CleanVcode"), 600'000'000'000);
  ASSERT_EQ(model.tasks.size(), 3u);
  EXPECT_EQ(model.tasks[0].cron, "@every 10m");

  // Read from the reloaded engine, not the file.
  EXPECT_EQ(ExpiredOf(engine_.Tasks(), "CleanFace"), 86'400'000'000'000);
  const ResouceExpirtHour out = settings_.GetConfigs();
  EXPECT_EQ(out.Face, 24);
  EXPECT_EQ(out.MotorVehicle, -2);
  EXPECT_EQ(out.Person, 0);
  EXPECT_EQ(out.Video + out.Picture + out.File + out.Thing, 0);
}

TEST_F(SettingsTest, RefusalsLeaveTheFileAndTheEngineAsTheyWere) {
  struct Case {
    const char* name;
    std::string file;
    int64_t face;
    bool kit_error;  // a refusal for the client, or the reader's error as it came
  };
  const std::string text_durations =
      "Version = \"1.0\"\n" + TaskToml("CleanFace", "CleanFace", "@daily", "\"720h\"");
  const Case cases[] = {
      {"out of range", kTasks, kMaxHours + 1, true},
      {"text durations", text_durations, 24, false},
      {"broken file", kTasks + "[[Tasks]\n", 24, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The engine starts on the good file; the case's file is what SetConfigs finds.
    StartWith(kTasks);
    folder_.Write("configs/crontab.toml", tc.file);
    const std::string before = FileText();
    ResouceExpirtHour in;
    in.Face = tc.face;
    auto st = settings_.SetConfigs(in);
    ASSERT_FALSE(st);
    EXPECT_EQ(std::holds_alternative<web::Error>(st.error()), tc.kit_error);
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(settings_.GetConfigs().Face, 1);
  }
}

TEST_F(SettingsTest, AMissingFileFailsAndCreatesNothing) {
  StartWith(kTasks);
  std::filesystem::remove(file_);
  auto st = settings_.SetConfigs(ResouceExpirtHour{});
  ASSERT_FALSE(st);
  ASSERT_TRUE(std::holds_alternative<Error>(st.error()));
  EXPECT_NE(std::get<Error>(st.error()).text().find("open "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// Each request reads, writes and reloads as one step, and the file is replaced whole, so the
// engine's reloads never see half a file and every request succeeds; the file and the engine
// end on one request's values with no temporary file left behind.
TEST_F(SettingsTest, ConcurrentRequestsEachSucceedAndLeaveOneConsistentFile) {
  StartWith(kTasks);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 1; i <= 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        ResouceExpirtHour in;
        in.Face = i;
        in.MotorVehicle = i;
        if (!settings_.SetConfigs(in)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const auto model = FileModel();
  const int64_t face = ExpiredOf(model.tasks, "CleanFace") / kHourNanos;
  EXPECT_GE(face, 1);
  EXPECT_LE(face, 8);
  EXPECT_EQ(ExpiredOf(model.tasks, "CleanMotorVehicle") / kHourNanos, face);
  EXPECT_EQ(settings_.GetConfigs().Face, face);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file_.parent_path())) {
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace morvane::system
