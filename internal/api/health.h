// GET "/health": the build's version and the moment the process started.
//
// The start time is taken when the program starts (static initialisation) and never changes;
// the handler is safe on any thread.
#pragma once

#include <chrono>
#include <string>

#include "pkg/web/context.h"

namespace morvane::api {

// The moment the process started.
std::chrono::system_clock::time_point StartTime();

// The published run-time variable `name` as text: its JSON value with one pair of
// surrounding quotes removed; empty when it is not published.
std::string PublishedText(const std::string& name);

// 200 with {"version", "git_branch", "git_hash", "start_at", "company"}: the first three are
// the published variables of the same names, read back without their JSON quotes.
void HealthCheck(web::Context& c);

}  // namespace morvane::api
