/*
 * Exercises the console's task operations by calling them directly on an engine that reads its
 * tasks from a program folder and takes its time from a fake clock. A test writes a task file,
 * loads and runs it, applies operations and then compares both the reply text and the engine's
 * records. Time moves when a test advances the clock, so next run times can be computed exactly.
 */
#include "internal/api/crontab_handlers.h"

#include <gtest/gtest.h>

#include "crontab/test_support.h"
#include "pkg/timeutil/clock.h"

namespace morvane::api {
namespace {

using crontab::Engine;
using crontab::Params;
using crontab::Record;
using crontab::SystemTime;
using crontab::testing::FakeClock;
using crontab::testing::ProgramFolder;
using crontab::testing::TaskToml;

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const SystemTime kNow = SystemTime(seconds(1'714'560'000));

// An engine over a program folder, with "CleanFace" registered and the parameters of its last
// call kept.
class Operations : public ::testing::Test {
 protected:
  Operations() : clock_(kNow), engine_(clock_.Func()) {
    // The function records its parameters under a lock, so the engine may call it from a thread
    // other than the test's.
    EXPECT_TRUE(engine_.Register("CleanFace", [this](const Params& p) -> Status {
      std::lock_guard lock(mu_);
      seen_ = p;
      return {};
    }));
    engine_.SetTaskFiles(folder_.Locations());
  }

  void WriteTasks(const std::string& text) { folder_.Write("configs/crontab.toml", text); }
  // The file has to be written before Load reads it, and Run then schedules what was loaded.
  void StartWith(const std::string& text) {
    WriteTasks(text);
    ASSERT_TRUE(engine_.Load());
    ASSERT_TRUE(engine_.Run());
  }
  Record RecordOf(size_t i) { return engine_.Tasks().at(i).record; }

  ProgramFolder folder_;
  FakeClock clock_;
  Engine engine_;
  std::mutex mu_;
  Params seen_;
};

// "ghost" names a function that is not registered. It appears in the task list but cannot be
// started or run, while stopping it still succeeds.
const std::string kTwoTasks = TaskToml("face", "CleanFace", "@every 1h", "\"720h\"") +
                              TaskToml("ghost", "Missing", "@every 1h");

TEST_F(Operations, StopStartAndExecAnswerAsTheConsoleExpects) {
  StartWith(kTwoTasks);
  struct Step {
    TaskReply (*op)(std::string_view, Engine&);
    const char* key;
    int status;
    const char* body;
  };
  // The steps share one engine and run in order: the last row relies on "face" having been stopped
  // by the rows before it.
  const Step steps[] = {
      {StopTask, "nope", 400, R"({"msg":"任务不存在"})"},
      {StartTask, "nope", 400, R"({"msg":"任务不存在"})"},
      {ExecTask, "nope", 400, R"({"msg":"任务不存在"})"},
      {StartTask, "ghost", 400, R"({"msg":"函数不存在"})"},
      {ExecTask, "ghost", 400, R"({"msg":"函数不存在"})"},
      {StopTask, "ghost", 200, R"({"key":"ghost"})"},
      {StopTask, "face", 200, R"({"key":"face"})"},
      {StopTask, "face", 200, R"({"key":"face"})"},  // twice
      {ExecTask, "face", 200, R"({"key":"face"})"},  // a stopped task still runs on request
  };
  for (const auto& s : steps) {
    const TaskReply reply = s.op(s.key, engine_);
    EXPECT_EQ(reply.status, s.status) << s.key;
    EXPECT_EQ(reply.body, s.body) << s.key;
  }
  // The id is -1 because "face" is not scheduled, while the count of 1 comes from the run on
  // request.
  EXPECT_EQ(RecordOf(0).id, -1);
  EXPECT_EQ(RecordOf(0).count, 1);
  EXPECT_EQ(RecordOf(0).result, "OK");
  {
    std::lock_guard lock(mu_);
    EXPECT_EQ(seen_.name, "CleanFace");
    EXPECT_EQ(seen_.expired, hours(720));
  }

  // Started again later: a new entry whose next time counts from the start.
  clock_.Advance(minutes(10));
  EXPECT_EQ(StartTask("face", engine_).body, R"({"key":"face"})");
  EXPECT_EQ(StartTask("face", engine_).status, 200);  // already scheduled: still one entry
  // The first entry had id 1 and numbers are not reused after a stop. Had the repeated start added
  // another entry, the id would have moved past 2.
  EXPECT_EQ(RecordOf(0).id, 2);
  // The clock stands at kNow plus 10 minutes when the task starts, so an hourly task is next due
  // 70 minutes after kNow.
  EXPECT_EQ(RecordOf(0).next_time_at, timeutil::FormatDateTime(kNow + minutes(10) + hours(1)));

  EXPECT_EQ(ExecTask("face", engine_).status, 200);
  // The count rises from 1 to 2, so stopping and starting a task does not reset it.
  EXPECT_EQ(RecordOf(0).count, 2);
}

TEST_F(Operations, ListShowsTheRecordsIndented) {
  // With nothing loaded the key is still present and holds an empty array.
  EXPECT_EQ(ListTasks(engine_).body, "{\n    \"items\": []\n}");
  StartWith(TaskToml("face", "CleanFace", "@every 1h") + TaskToml("ghost", "Missing", "@daily"));
  ASSERT_EQ(ExecTask("face", engine_).status, 200);
  const TaskReply reply = ListTasks(engine_);
  EXPECT_EQ(reply.status, 200);
  // A run on request updates the count and the result but leaves last_time_at empty. The
  // unscheduled "ghost" shows id -1 and no next time.
  EXPECT_EQ(reply.body, R"({
    "items": [
        {
            "key": "face",
            "title": "face title",
            "description": "",
            "cron": "@every 1h",
            "Record": {
                "last_time_at": "",
                "next_time_at": ")" +
                            timeutil::FormatDateTime(kNow + hours(1)) +
                            R"(",
                "count": 1,
                "result": "OK",
                "id": 1
            }
        },
        {
            "key": "ghost",
            "title": "ghost title",
            "description": "",
            "cron": "@daily",
            "Record": {
                "last_time_at": "",
                "next_time_at": "",
                "count": 0,
                "result": "",
                "id": -1
            }
        }
    ]
})");
}

TEST_F(Operations, ReloadSchedulesTheNewFile) {
  StartWith(kTwoTasks);
  // Version must precede the first task table to be a top-level key, and the appended
  // [Tasks.Record] belongs to the latest [[Tasks]] element, here "face". The bare number is in
  // nanoseconds: 86400000000000 is 86400 seconds, or 24 hours.
  WriteTasks("Version = \"2\"\n" + TaskToml("face", "CleanFace", "@every 2h", "86400000000000") +
             "[Tasks.Record]\nCount = 5\nResult = \"OK\"\nID = 9\n");
  const TaskReply reply = ReloadTasks(engine_);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"msg":"ok"})");
  const auto tasks = engine_.Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].cron, "@every 2h");
  EXPECT_EQ(tasks[0].func.expired, hours(24));
  EXPECT_EQ(tasks[0].record.id, 1);  // a new scheduler numbers from 1 again
  // The stored count of 5 is carried over from the file, whereas its ID of 9 is replaced by the
  // scheduler's own number.
  EXPECT_EQ(tasks[0].record.count, 5);
  EXPECT_EQ(tasks[0].record.next_time_at, timeutil::FormatDateTime(kNow + hours(2)));
}

// A reload that cannot take the new file keeps the tasks that were running, so clean-up never
// stops without anyone being told.
TEST_F(Operations, AFailedReloadKeepsTheRunningSchedule) {
  StartWith(kTwoTasks);
  const std::string file = (folder_.dir() / "configs" / "crontab.toml").string();
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string msg_start;
  };
  // The cases damage the same file in turn and share one engine, so the original schedule has to
  // survive three failed reloads in a row.
  const Case cases[] = {
      {"bad schedule", [&] { WriteTasks(TaskToml("face", "CleanFace", "every hour")); },
       R"({"msg":"bad cron schedule \"every hour\": expected 6 fields)"},
      {"bad toml", [&] { WriteTasks("[[Tasks]\n"); }, R"({"msg":"toml: )" + file + " line 1"},
      {"missing file", [&] { std::filesystem::remove(file); },
       R"({"msg":"open )" + file + R"(: No such file or directory"})"},
  };
  for (const auto& c : cases) {
    c.damage();
    const TaskReply reply = ReloadTasks(engine_);
    EXPECT_EQ(reply.status, 400) << c.name;
    // rfind with position 0 is a prefix test, which leaves the remainder of the parser's message
    // open.
    EXPECT_EQ(reply.body.rfind(c.msg_start, 0), 0u) << c.name << ": " << reply.body;
    const auto tasks = engine_.Tasks();
    ASSERT_EQ(tasks.size(), 2u) << c.name;
    EXPECT_EQ(tasks[0].cron, "@every 1h") << c.name;
    EXPECT_EQ(tasks[0].record.id, 1) << c.name;
    EXPECT_EQ(tasks[0].record.next_time_at, timeutil::FormatDateTime(kNow + hours(1))) << c.name;
  }
  // The kept entry is still the one that Stop removes.
  EXPECT_EQ(StopTask("face", engine_).status, 200);
  EXPECT_EQ(RecordOf(0).id, -1);
}

}  // namespace
}  // namespace morvane::api
