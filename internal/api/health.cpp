/*
 * Writes the health reply as hand-built JSON, passing the changing values through AppendString so
 * that quotes inside them cannot break the text.
 */
#include "internal/api/health.h"

#include "pkg/expvar/expvar.h"
#include "pkg/json/escape.h"
#include "pkg/timeutil/clock.h"

namespace morvane::api {
namespace {

const std::chrono::system_clock::time_point start_time = std::chrono::system_clock::now();

}  // namespace

std::chrono::system_clock::time_point StartTime() { return start_time; }

std::string PublishedText(const std::string& name) {
  std::string text = expvar::Get(name).value_or("");
  // Turns "v1" with its quotes into v1. The size test matters for a lone quote character, which is
  // first and last at once and would otherwise be stripped to nothing.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

void HealthCheck(web::Context& c) {
  std::string body = "{\"version\":";
  json::AppendString(body, PublishedText("version"));
  body.append(",\"git_branch\":");
  json::AppendString(body, PublishedText("git_branch"));
  body.append(",\"git_hash\":");
  json::AppendString(body, PublishedText("git_hash"));
  body.append(",\"start_at\":");
  json::AppendString(body, timeutil::FormatRFC3339Nano(start_time));
  body.append(",\"company\":\"qv\"}");
  c.JSON(200, body);
}

}  // namespace morvane::api
