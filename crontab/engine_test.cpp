/*
 * Exercises the engine through task files written into a ProgramFolder, from reading them to
 * scheduling, running and reloading. Each test registers what it needs, points the engine at the
 * folder, loads, and then checks the copies that Tasks returns. Tests that need exact times pass a
 * FakeClock; the one that waits for repeated firings uses the system clock and polls with
 * Eventually. Where log lines are counted, the engine is destroyed first, so that its runs have
 * ended.
 */
#include "crontab/engine.h"

#include <gtest/gtest.h>

#include <future>

#include "crontab/crontab.h"
#include "crontab/test_support.h"
#include "pkg/timeutil/clock.h"

namespace morvane::crontab {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::Eventually;
using testing::FakeClock;
using testing::Gate;
using testing::LogCapture;
using testing::ProgramFolder;
using testing::TaskToml;

// 2024-05-01 10:40:00 UTC, a whole second, so the interval schedules add to it without rounding.
const SystemTime kNow = SystemTime(seconds(1'714'560'000));

// An empty Status is success, which the engine records as "OK".
Handler Ok() {
  return [](const Params&) -> Status { return {}; };
}

std::vector<std::string> Keys(const std::vector<Task>& tasks) {
  std::vector<std::string> keys;
  for (const auto& t : tasks) keys.push_back(t.key);
  return keys;
}

TEST(EngineLoad, EveryValidFileReplacesTheListSoTheOneBelowConfigsWins) {
  const std::string first = TaskToml("first", "F", "@hourly");
  const std::string second = TaskToml("second", "F", "@hourly");
  // The missing bracket makes a file that can be opened but not decoded.
  const std::string broken = "[[Tasks]\n";
  struct Case {
    const char* top;      // "crontab.toml" beside the program; nullptr: absent
    const char* configs;  // "configs/crontab.toml"
    const char* want;
  };
  // The third and last cases mirror each other: a broken file, whether read second or first, does
  // not displace the good one.
  const Case cases[] = {
      {first.c_str(), second.c_str(), "second"},  {first.c_str(), nullptr, "first"},
      {first.c_str(), broken.c_str(), "first"},   {nullptr, second.c_str(), "second"},
      {broken.c_str(), second.c_str(), "second"},
  };
  for (const auto& c : cases) {
    ProgramFolder folder;
    if (c.top) folder.Write("crontab.toml", c.top);
    if (c.configs) folder.Write("configs/crontab.toml", c.configs);
    Engine engine;
    engine.SetTaskFiles(folder.Locations());
    // No function is registered, since Load does not look at them; only Run, Start, Exec and
    // Reload do.
    ASSERT_TRUE(engine.Load());
    EXPECT_EQ(Keys(engine.Tasks()), std::vector<std::string>{c.want});
  }
}

TEST(EngineLoad, WithoutAValidFileTheListStaysAndTheErrorIsReturned) {
  ProgramFolder folder;
  folder.Write("configs/crontab.toml", TaskToml("kept", "F", "@hourly"));
  Engine engine;
  engine.SetTaskFiles(folder.Locations());
  ASSERT_TRUE(engine.Load());
  std::filesystem::remove(folder.dir() / "configs" / "crontab.toml");
  // Both places now fail in different ways: this file has a number where the tasks belong, and the
  // one below configs is gone. The latter is read last, so its error is the one expected.
  folder.Write("crontab.toml", "Tasks = 3\n");
  auto loaded = engine.Load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "open " + (folder.dir() / "configs" / "crontab.toml").string() +
                                       ": No such file or directory");
  EXPECT_EQ(Keys(engine.Tasks()), std::vector<std::string>{"kept"});
}

TEST(EngineRun, SchedulesTasksWithAFunctionAndLogsTheOthers) {
  ProgramFolder folder;
  // The task without a function has a bad schedule too: it must not stop the others.
  folder.Write("configs/crontab.toml", TaskToml("a", "FA", "@every 1h") +
                                           TaskToml("ghost", "Missing", "not a schedule") +
                                           TaskToml("c", "FC", "@every 90s"));
  FakeClock clock(kNow);
  LogCapture logs;
  {
    Engine engine(clock.Func());
    ASSERT_TRUE(engine.Register("FA", Ok()));
    ASSERT_TRUE(engine.Register("FC", Ok()));
    engine.SetTaskFiles(folder.Locations());
    ASSERT_TRUE(engine.Load());
    ASSERT_TRUE(engine.Run());
    const auto tasks = engine.Tasks();
    ASSERT_EQ(tasks.size(), 3u);
    // Ids count scheduler entries, not list positions: "ghost" gets none, so the third task has id
    // 2.
    EXPECT_EQ(tasks[0].record.id, 1);
    EXPECT_EQ(tasks[0].record.next_time_at, timeutil::FormatDateTime(kNow + hours(1)));
    // The clock stands still at kNow, so nothing has fired and there is no previous time.
    EXPECT_EQ(tasks[0].record.last_time_at, "");
    EXPECT_EQ(tasks[1].record.id, -1);
    EXPECT_EQ(tasks[1].record.next_time_at, "");
    EXPECT_EQ(tasks[2].record.id, 2);
    EXPECT_EQ(tasks[2].record.next_time_at, timeutil::FormatDateTime(kNow + seconds(90)));
  }
  // Read once the engine is gone; the single line also shows that the bad schedule of "ghost" was
  // not reported.
  const auto lines = logs.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"level\":\"error\",\"ts\":"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"msg\":\"func not found\",\"key\":\"ghost\"}"), std::string::npos)
      << lines[0];
}

TEST(EngineRun, ABadScheduleFailsBeforeAnythingIsScheduled) {
  ProgramFolder folder;
  // The good task comes first, so scheduling while still parsing would leave it with an id above
  // zero.
  folder.Write("configs/crontab.toml",
               TaskToml("good", "F", "@hourly") + TaskToml("bad", "F", "5 4 * *"));
  Engine engine;
  ASSERT_TRUE(engine.Register("F", Ok()));
  engine.SetTaskFiles(folder.Locations());
  ASSERT_TRUE(engine.Load());
  auto run = engine.Run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(),
            "bad cron schedule \"5 4 * *\": expected 6 fields (second minute hour day-of-month "
            "month day-of-week), found 4");
  for (const auto& task : engine.Tasks()) EXPECT_EQ(task.record.id, -1) << task.key;
}

TEST(EngineRun, ATaskDueEverySecondRecordsEachRun) {
  ProgramFolder folder;
  folder.Write("configs/crontab.toml",
               TaskToml("ok", "Fine", "* * * * * *") + TaskToml("failing", "Broken", "@every 1s"));
  // Without a clock argument the engine runs on system time, so two firings take real seconds.
  Engine engine;
  ASSERT_TRUE(engine.Register("Fine", Ok()));
  ASSERT_TRUE(
      engine.Register("Broken", [](const Params&) -> Status { return Unexpected("disk full"); }));
  engine.SetTaskFiles(folder.Locations());
  ASSERT_TRUE(engine.Load());
  ASSERT_TRUE(engine.Run());
  ASSERT_TRUE(Eventually([&] {
    const auto tasks = engine.Tasks();
    // The count grows before the function is called and the result is stored after it, so both are
    // awaited.
    return tasks[0].record.count >= 2 && tasks[1].record.count >= 2 &&
           !tasks[0].record.result.empty() && !tasks[1].record.result.empty();
  }));
  const auto tasks = engine.Tasks();
  EXPECT_EQ(tasks[0].record.result, "OK");
  EXPECT_EQ(tasks[1].record.result, "disk full");
  for (const auto& task : tasks) {
    // "2006-01-02 15:04:05" has 19 characters; with a fixed width and the largest unit first,
    // comparing the texts below compares the times.
    EXPECT_EQ(task.record.last_time_at.size(), 19u) << task.record.last_time_at;
    EXPECT_GT(task.record.next_time_at, task.record.last_time_at);
  }
}

TEST(EngineRun, AThrowingTaskRecordsTheExceptionText) {
  ProgramFolder folder;
  folder.Write("configs/crontab.toml", TaskToml("t", "Throws", "@hourly"));
  LogCapture logs;
  {
    Engine engine;
    ASSERT_TRUE(engine.Register(
        "Throws", [](const Params&) -> Status { throw std::runtime_error("no database"); }));
    engine.SetTaskFiles(folder.Locations());
    ASSERT_TRUE(engine.Load());
    // Exec needs no Run before it. It succeeds although the function throws, because the failure
    // goes into the record, and it returns only after the result is stored.
    ASSERT_TRUE(engine.Exec("t"));
    EXPECT_EQ(engine.Tasks()[0].record.result, "no database");
    EXPECT_EQ(engine.Tasks()[0].record.count, 1);
  }
  ASSERT_EQ(logs.Lines().size(), 1u);
  EXPECT_NE(logs.Lines()[0].find("\"key\":\"t\",\"err\":\"no database\""), std::string::npos);
}

// A run still going when the file is reloaded neither blocks the reload nor writes into the
// task list that replaced it.
TEST(EngineReload, RunsInProgressGoOnWithoutTouchingTheNewList) {
  ProgramFolder folder;
  folder.Write("configs/crontab.toml", TaskToml("slow", "Slow", "@every 1s"));
  FakeClock clock(kNow);
  // The gate and the counter are declared before the engine, so they are destroyed after it; the
  // engine's destructor waits for runs that use them.
  Gate gate;
  std::atomic<int> started{0};
  Engine engine(clock.Func());
  ASSERT_TRUE(engine.Register("Slow", [&](const Params&) -> Status {
    ++started;
    gate.Wait();
    // This text would show up in the new list if old and new tasks shared a slot.
    return Unexpected("finished late");
  }));
  engine.SetTaskFiles(folder.Locations());
  ASSERT_TRUE(engine.Load());
  ASSERT_TRUE(engine.Run());
  // One second makes the task due once. The clock then stays put, so the reloaded task, next due a
  // second later, never fires and its count must stay 0.
  clock.Advance(seconds(1));
  ASSERT_TRUE(Eventually([&] { return started == 1; }));

  // Reload runs on another thread so that the wait can be bounded: the gate is still shut, and a
  // Reload that waited for the run would not be ready in time.
  auto reload = std::async(std::launch::async, [&] { return engine.Reload(); });
  ASSERT_EQ(reload.wait_for(seconds(5)), std::future_status::ready);
  EXPECT_TRUE(reload.get());
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return engine.Tasks()[0].record.id == 1; }));
  // Gives the released run time to store its result; checking at once could pass before a wrong
  // write happened.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto task = engine.Tasks()[0];
  EXPECT_EQ(task.record.count, 0);
  EXPECT_EQ(task.record.result, "");
}

TEST(EngineRegister, ANameTakesOneFunction) {
  Engine engine;
  ASSERT_TRUE(engine.Register("F", Ok()));
  // An equal function is refused too, as only the name is compared.
  auto again = engine.Register("F", Ok());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "定时任务不允许重名函数");
}

}  // namespace
}  // namespace morvane::crontab
