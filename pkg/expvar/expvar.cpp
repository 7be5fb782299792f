/*
 * Keeps a process-wide map from names to functions and runs those functions only when a reader
 * asks for values. Publishing and reading share one mutex, held just while the map is changed or
 * copied from.
 */
#include "pkg/expvar/expvar.h"

#include <fstream>
#include <map>
#include <mutex>

#include "pkg/json/escape.h"

namespace morvane::expvar {
namespace {

std::mutex mu;
std::map<std::string, std::function<std::string()>>& Vars() {
  // Allocated once and never deleted, so the map stays usable by code running during static
  // destruction.
  static auto* vars = new std::map<std::string, std::function<std::string()>>();
  return *vars;
}

}  // namespace

void Publish(const std::string& name, std::function<std::string()> json_value) {
  std::lock_guard lock(mu);
  Vars()[name] = std::move(json_value);
}

void PublishString(const std::string& name, const std::string& value) {
  Publish(name, [quoted = json::Quote(value)] { return quoted; });
}

std::optional<std::string> Get(const std::string& name) {
  std::function<std::string()> value;
  {
    std::lock_guard lock(mu);
    const auto it = Vars().find(name);
    if (it == Vars().end()) return std::nullopt;
    value = it->second;
  }
  // Runs after the lock is released, so a function that itself publishes or reads variables does
  // not deadlock on mu.
  return value();
}

std::string Snapshot() {
  std::map<std::string, std::function<std::string()>> copy;
  {
    std::lock_guard lock(mu);
    copy = Vars();
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : copy) {
    if (!first) out.push_back(',');
    first = false;
    out.append("\n");
    json::AppendString(out, name);
    out.append(": ");
    out.append(value());
  }
  out.append("\n}\n");
  return out;
}

int RunningThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is eight characters long, and stoi skips the whitespace after it.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

}  // namespace morvane::expvar
