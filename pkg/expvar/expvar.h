// Published run-time variables, served as one JSON object at "/debug/vars".
//
// Each variable is a function returning its current value as JSON text, so values such as
// the time or the number of running threads are computed at each read. Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace morvane::expvar {

// Publishes `name`; a second publication of the same name replaces the first.
void Publish(const std::string& name, std::function<std::string()> json_value);

// Publishes a fixed text value.
void PublishString(const std::string& name, const std::string& value);

// The current value of `name` as JSON text; nullopt when it is not published.
std::optional<std::string> Get(const std::string& name);

// Every variable as one JSON object, names in sorted order.
std::string Snapshot();

// The number of threads of this process now running.
int RunningThreads();

}  // namespace morvane::expvar
