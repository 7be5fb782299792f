/*
 * Checks that task-file text decodes to the expected model, that a model encodes to exact text and
 * reads back, and that files are replaced on disk without leftovers. The decoding tests work on
 * strings in memory, while those that touch the disk use a fixture with a folder of its own. Many
 * expectations compare error texts, so rewording a message in the reader or writer breaks them.
 * The last test reads the task file from the source tree and ties its contents to a fixed list of
 * task functions.
 */
#include "crontab/task_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crontab/schedule.h"

namespace morvane::crontab {
namespace {

namespace fs = std::filesystem;

Result<Model> Decode(std::string_view text, ExpiredForm form = ExpiredForm::kIntegerOrText) {
  return DecodeModel(text, "crontab.toml", form);
}

// The first task fills every field and adds an unknown key. The second writes Func as an inline
// table and has no Record, so it shows the defaults. The file gives ID = 3, yet -1 is expected,
// because decoding discards the stored number. The Expired value is 2,592,000 seconds in
// nanoseconds, which is 720 hours.
TEST(TaskFile, DecodesEveryFieldAndResetsTheEntryNumber) {
  auto model = Decode(R"(
Version = "1.0"
[[Tasks]]
Key = "CleanFace"
Title = "清理人脸"
Description = "删除过期的人脸"
Cron = "0 0 2 * * *"
Unknown = "ignored"
[Tasks.Func]
Name = "CleanFace"
Expired = 2592000000000000
[Tasks.Record]
LastTimeAt = "2024-05-01 02:00:00"
NextTimeAt = "2024-05-02 02:00:00"
Count = 7
Result = "OK"
ID = 3

[[Tasks]]
Key = "NoRecord"
Func = { Name = "X" }
)");
  ASSERT_TRUE(model) << model.error().text();
  EXPECT_EQ(model->version, "1.0");
  ASSERT_EQ(model->tasks.size(), 2u);
  const Task& t = model->tasks[0];
  EXPECT_EQ(t.key, "CleanFace");
  EXPECT_EQ(t.title, "清理人脸");
  EXPECT_EQ(t.description, "删除过期的人脸");
  EXPECT_EQ(t.cron, "0 0 2 * * *");
  EXPECT_EQ(t.func.name, "CleanFace");
  EXPECT_EQ(t.func.expired, std::chrono::hours(720));
  EXPECT_EQ(t.record.last_time_at, "2024-05-01 02:00:00");
  EXPECT_EQ(t.record.next_time_at, "2024-05-02 02:00:00");
  EXPECT_EQ(t.record.count, 7);
  EXPECT_EQ(t.record.result, "OK");
  EXPECT_EQ(t.record.id, -1);
  EXPECT_EQ(model->tasks[1].func.name, "X");
  EXPECT_EQ(model->tasks[1].record.count, 0);
  EXPECT_EQ(model->tasks[1].record.id, -1);
}

// Varies the case of table names as well as field names: `tasks`, `FUNC` and `name` must all be
// found. In the last part both spellings are present, and the value under the exact name must win
// although the other one stands first in the text.
TEST(TaskFile, KeysAreMatchedWithoutCaseExactFirst) {
  for (const char* key : {"cron", "CRON", "Cron", "cRoN"}) {
    auto model =
        Decode(std::string("[[tasks]]\n") + key + " = \"@daily\"\n[tasks.FUNC]\nname = \"F\"\n");
    ASSERT_TRUE(model) << key << ": " << model.error().text();
    ASSERT_EQ(model->tasks.size(), 1u);
    EXPECT_EQ(model->tasks[0].cron, "@daily") << key;
    EXPECT_EQ(model->tasks[0].func.name, "F") << key;
  }
  auto both = Decode("[[Tasks]]\ncron = \"@hourly\"\nCron = \"@daily\"\n");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->tasks[0].cron, "@daily");
}

// Each value is pasted unquoted into the TOML, so the inner quotes in a case decide whether it is
// a string or a number. The -5 case records that negative ages are accepted by the decoder. The
// last two cases show that the stricter form still takes integers but refuses the text that the
// default form accepts.
TEST(TaskFile, ExpiredIsNanosecondsOrADurationText) {
  struct Case {
    const char* value;
    ExpiredForm form;
    std::chrono::nanoseconds want;  // when no error is expected
    const char* error;              // a part of the error text, or nullptr
  };
  const Case cases[] = {
      {"3600000000000", ExpiredForm::kIntegerOrText, std::chrono::hours(1), nullptr},
      {"\"720h\"", ExpiredForm::kIntegerOrText, std::chrono::hours(720), nullptr},
      {"\"1h30m\"", ExpiredForm::kIntegerOrText, std::chrono::minutes(90), nullptr},
      {"-5", ExpiredForm::kIntegerOrText, std::chrono::nanoseconds(-5), nullptr},
      {"\"soon\"",
       ExpiredForm::kIntegerOrText,
       {},
       "Tasks[0].Func.Expired: time: invalid duration"},
      {"1.5", ExpiredForm::kIntegerOrText, {}, "expected an integer or a duration text, got float"},
      {"60000000000", ExpiredForm::kIntegerOnly, std::chrono::minutes(1), nullptr},
      {"\"720h\"", ExpiredForm::kIntegerOnly, {}, "expected an integer of nanoseconds, got string"},
  };
  for (const auto& c : cases) {
    auto model =
        Decode(std::string("[[Tasks]]\n[Tasks.Func]\nExpired = ") + c.value + "\n", c.form);
    if (c.error == nullptr) {
      ASSERT_TRUE(model) << c.value << ": " << model.error().text();
      EXPECT_EQ(model->tasks[0].func.expired, c.want) << c.value;
    } else {
      ASSERT_FALSE(model) << c.value;
      EXPECT_NE(model.error().text().find(c.error), std::string::npos) << model.error().text();
    }
  }
}

// Each case names the full path to the bad value. The last one puts the error in the second task,
// to show that the index counts from zero and follows the array.
TEST(TaskFile, RefusesBadSyntaxAndWrongTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"[[Tasks]\n", "toml: crontab.toml line 1"},
      {"Version = 2\n", "toml: Version: expected a string, got integer"},
      {"Tasks = \"none\"\n", "toml: Tasks: expected an array of tables, got string"},
      {"Tasks = [1]\n", "toml: Tasks[0]: expected a table, got integer"},
      {"[[Tasks]]\nCron = 5\n", "toml: Tasks[0].Cron: expected a string, got integer"},
      {"[[Tasks]]\nFunc = \"f\"\n", "toml: Tasks[0].Func: expected a table, got string"},
      {"[[Tasks]]\n[[Tasks]]\n[Tasks.Record]\nCount = \"7\"\n",
       "toml: Tasks[1].Record.Count: expected an integer, got string"},
  };
  for (const auto& [text, error] : cases) {
    auto model = Decode(text);
    ASSERT_FALSE(model) << text;
    // rfind with position 0 matches only at the start, so this is a prefix test. It leaves the end
    // of the syntax error open, since that wording comes from toml++.
    EXPECT_EQ(model.error().text().rfind(error, 0), 0u) << model.error().text();
  }
  EXPECT_TRUE(Decode(""));  // an empty file is a valid file without tasks
}

// The strings hold what the writer must escape or leave alone: quotes, a backslash, a newline, a
// tab, a control byte and UTF-8 text. The entry number is 2, so that a round trip can show it
// being written but not read back.
Model Sample() {
  Model m;
  m.version = "1.0";
  Task t;
  t.key = "CleanFace";
  t.title = "say \"hi\" \\ 清理";
  t.description = "line one\nline two\ttab\x01";
  t.cron = "0 0 2 * * *";
  t.func = {"CleanFace", std::chrono::hours(24)};
  t.record = {"2024-05-01 02:00:00", "2024-05-02 02:00:00", 3, "OK", 2};
  m.tasks = {t};
  return m;
}

// Pins the exact output, including key order and blank lines, so any layout change must be made
// here too. 24 hours becomes 86400000000000 nanoseconds. Reading back with kIntegerOnly proves
// that the writer's durations suit the stricter form.
TEST(TaskFile, EncodesFieldNamesAndIntegerDurationsAndReadsBack) {
  const Model m = Sample();
  const std::string text = EncodeModel(m);
  EXPECT_EQ(text,
            "Version = \"1.0\"\n"
            "\n[[Tasks]]\n"
            "Key = \"CleanFace\"\n"
            "Title = \"say \\\"hi\\\" \\\\ 清理\"\n"
            "Description = \"line one\\nline two\\ttab\\u0001\"\n"
            "Cron = \"0 0 2 * * *\"\n"
            "\n[Tasks.Func]\n"
            "Name = \"CleanFace\"\n"
            "Expired = 86400000000000\n"
            "\n[Tasks.Record]\n"
            "LastTimeAt = \"2024-05-01 02:00:00\"\n"
            "NextTimeAt = \"2024-05-02 02:00:00\"\n"
            "Count = 3\n"
            "Result = \"OK\"\n"
            "ID = 2\n");
  auto back = Decode(text, ExpiredForm::kIntegerOnly);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_EQ(back->tasks.size(), 1u);
  const Task& t = back->tasks[0];
  EXPECT_EQ(t.title, m.tasks[0].title);
  EXPECT_EQ(t.description, m.tasks[0].description);
  EXPECT_EQ(t.func.expired, m.tasks[0].func.expired);
  EXPECT_EQ(t.record.count, 3);
  EXPECT_EQ(t.record.id, -1);
}

// Gives each test an empty folder and removes it afterwards. The name joins the process number and
// the test name, so tests running in parallel processes do not share one. SetUp also deletes
// whatever a process with the same number may have left behind.
class TaskFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("crontab_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The mask keeps the permission bits along with set-id and sticky, and drops the file type, so
  // results compare directly with values such as 0644.
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Directory iteration includes names starting with a dot, so a leftover temporary file from
  // WriteModel would be counted.
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(TaskFileOnDisk, WriteCreatesWithMode0644AndKeepsAnExistingMode) {
  const auto file = dir_ / "crontab.toml";
  ASSERT_TRUE(WriteModel(file, Sample()));
  EXPECT_EQ(Mode(file), 0644u);
  auto read = ReadModel(file);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->tasks[0].key, "CleanFace");

  // The second write replaces the file with a new one, so mode 0600 survives only because
  // WriteModel copies it over. The model is empty to show that the old contents are gone, not
  // merged.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  Model empty;
  ASSERT_TRUE(WriteModel(file, empty));
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_TRUE(ReadModel(file)->tasks.empty());
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

// The write fails because the parent folder does not exist; the error must name the target and not
// the temporary file. Reading the folder itself must fail too. The final count shows that neither
// the failed write nor the reads created anything.
TEST_F(TaskFileOnDisk, FailuresNameTheFileAndLeaveNothingBehind) {
  auto written = WriteModel(dir_ / "missing" / "crontab.toml", Sample());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(),
            "open " + (dir_ / "missing" / "crontab.toml").string() + ": No such file or directory");
  auto read = ReadModel(dir_ / "nothing.toml");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(),
            "open " + (dir_ / "nothing.toml").string() + ": No such file or directory");
  EXPECT_FALSE(ReadModel(dir_));
  EXPECT_EQ(Entries(), 0u);
}

// Order matters as well as content, since the later location takes precedence. For "." the paths
// must come out without a leading "./".
TEST(TaskFile, LocationsBesideTheProgramThenBelowConfigs) {
  EXPECT_EQ(
      TaskFileLocations("/opt/morvane"),
      (std::vector<fs::path>{"/opt/morvane/crontab.toml", "/opt/morvane/configs/crontab.toml"}));
  EXPECT_EQ(TaskFileLocations("."),
            (std::vector<fs::path>{"crontab.toml", "configs/crontab.toml"}));
}

}  // namespace
}  // namespace morvane::crontab

namespace morvane::crontab {
namespace {

// The file the deployment ships: every schedule parses and each task function appears once,
// the retention tasks under the keys the retention settings look for.
TEST(TaskFile, ShippedFileSchedulesEachTaskFunctionOnce) {
  // Goes up two levels from this source file to the root of the tree. The path comes from compile
  // time, so the test needs the sources to be reachable under that path when it runs.
  const auto shipped =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "configs" / "crontab.toml";
  auto model = ReadModel(shipped, ExpiredForm::kIntegerOnly);
  ASSERT_TRUE(model) << model.error().text();
  std::vector<std::string> names;
  for (const auto& task : model->tasks) {
    EXPECT_TRUE(ParseSchedule(task.cron)) << task.key;
    EXPECT_EQ(task.key, task.func.name);
    EXPECT_FALSE(task.title.empty()) << task.key;
    names.push_back(task.func.name);
  }
  // Compares order as well as names, so adding, removing or moving a task in the shipped file
  // means changing this list.
  EXPECT_EQ(names,
            (std::vector<std::string>{"CleanVcode", "CleanNotificationRecords", "ResetCollionCount",
                                      "CleanFace", "CleanPerson", "CleanMotorVehicle",
                                      "CleanNoneMotorVehicle", "CleanNotifications"}));
  // CleanVcode is exempt by name, and ResetCollionCount because its key does not start with
  // "Clean". The others must keep data for strictly more than a day: exactly 24 hours fails.
  for (const auto& task : model->tasks) {
    if (task.key.starts_with("Clean") && task.key != "CleanVcode") {
      EXPECT_GT(task.func.expired, std::chrono::hours(24)) << task.key;
    }
  }
}

}  // namespace
}  // namespace morvane::crontab
