/*
 * Passes each task function on to the engine and turns a refusal into a log line and a stored
 * status.
 */
#include "cmd/server/task_registrar.h"

#include <utility>

namespace morvane::app {

TaskRegistrar::TaskRegistrar(crontab::Engine& engine, logger::Logger log)
    : func_(
          [this, &engine, log = std::move(log)](const std::string& name, crontab::Handler handler) {
            auto status = engine.Register(name, std::move(handler));
            if (status) return;
            log.Error(status.error().text(), {{"name", name}});
            // A Status is true on success, so this assignment happens once: later failures are
            // logged but do not replace the first.
            if (first_failure_) first_failure_ = std::move(status);
          }) {}

}  // namespace morvane::app
