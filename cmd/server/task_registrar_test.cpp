#include "cmd/server/task_registrar.h"

#include <gtest/gtest.h>

namespace morvane::app {
namespace {

crontab::Handler Ok() {
  return [](const crontab::Params&) -> Status { return {}; };
}

TEST(TaskRegistrar, KeepsTheFirstDuplicateNameAndRegistersTheRest) {
  crontab::Engine engine;
  TaskRegistrar registrar(engine, logger::Logger());
  registrar.Func()("A", Ok());
  EXPECT_TRUE(registrar.status());
  registrar.Func()("A", Ok());
  registrar.Func()("B", Ok());
  registrar.Func()("B", Ok());
  ASSERT_FALSE(registrar.status());
  EXPECT_EQ(registrar.status().error().text(), "定时任务不允许重名函数");
  // "B" reached the engine despite the earlier failure: it is taken there too.
  EXPECT_FALSE(engine.Register("B", Ok()));
  EXPECT_TRUE(engine.Register("C", Ok()));
}

}  // namespace
}  // namespace morvane::app
