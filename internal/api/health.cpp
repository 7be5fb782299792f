#include "internal/api/health.h"

#include "pkg/expvar/expvar.h"
#include "pkg/json/escape.h"
#include "pkg/timeutil/clock.h"

namespace morvane::api {
namespace {

const std::chrono::system_clock::time_point start_time = std::chrono::system_clock::now();

// The published variable's JSON text with one pair of surrounding quotes removed.
std::string Unquoted(const std::string& name) {
  std::string text = expvar::Get(name).value_or("");
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

std::chrono::system_clock::time_point StartTime() { return start_time; }

void HealthCheck(web::Context& c) {
  std::string body = "{\"version\":";
  json::AppendString(body, Unquoted("version"));
  body.append(",\"git_branch\":");
  json::AppendString(body, Unquoted("git_branch"));
  body.append(",\"git_hash\":");
  json::AppendString(body, Unquoted("git_hash"));
  body.append(",\"start_at\":");
  json::AppendString(body, timeutil::FormatRFC3339Nano(start_time));
  body.append(",\"company\":\"qv\"}");
  c.JSON(200, body);
}

}  // namespace morvane::api
