// The providers' way onto the task engine during wiring: a registrar that adds each task
// function to the engine and keeps the first failure, so that the wiring can return it after
// the provider that caused it.
//
// Thread-safety: used on the start-up thread only.
#pragma once

#include "crontab/engine.h"
#include "crontab/task.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"

namespace morvane::app {

class TaskRegistrar {
 public:
  // Registers on `engine`, which must outlive the registrar and every copy of Func().
  TaskRegistrar(crontab::Engine& engine, logger::Logger log);

  TaskRegistrar(const TaskRegistrar&) = delete;
  TaskRegistrar& operator=(const TaskRegistrar&) = delete;

  // Adds a function to the engine; a failure ("定时任务不允许重名函数" for a name taken) is
  // logged with the "name" and kept when it is the first.
  const crontab::Registrar& Func() const { return func_; }

  // The first failure so far, or success.
  const Status& status() const { return first_failure_; }

 private:
  Status first_failure_;
  crontab::Registrar func_;
};

}  // namespace morvane::app
