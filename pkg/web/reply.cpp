/*
 * Builds the JSON replies by appending to a string, with keys and texts escaped on the way. The
 * error helpers first store the error's text in the request context, then send a body carrying the
 * request's trace id. One process-wide switch decides whether kit errors show their details.
 */
#include "pkg/web/reply.h"

#include <atomic>

#include "pkg/json/escape.h"
#include "pkg/web/trace.h"

namespace morvane::web {
namespace {

std::atomic<bool> details_enabled{true};

std::string TraceOnlyBody(const std::string& trace_id) {
  std::string out = "{\"trace_id\":";
  json::AppendString(out, trace_id);
  out.push_back('}');
  return out;
}

}  // namespace

void Success(ResponseWriter& c, const RawJSON& value) { c.JSON(200, value.text); }

std::string ErrorBody(const std::string& trace_id, const Errorer& err, bool with_details,
                      std::initializer_list<ReplyOption> options) {
  std::string out = "{\"trace_id\":";
  json::AppendString(out, trace_id);
  out.append(",\"reason\":");
  json::AppendString(out, err.Reason());
  out.append(",\"msg\":");
  json::AppendString(out, err.Message());
  const auto details = err.Details();
  if (with_details && !details.empty()) {
    out.append(",\"details\":[");
    for (size_t i = 0; i < details.size(); ++i) {
      if (i > 0) out.push_back(',');
      json::AppendString(out, details[i]);
    }
    out.push_back(']');
  }
  std::vector<ReplyField> extra;
  // The options run in list order and only collect fields; these are written after the fixed keys,
  // in the order they were added.
  for (const auto& option : options) option(extra);
  for (const auto& [key, value] : extra) {
    out.push_back(',');
    json::AppendString(out, key);
    out.push_back(':');
    // Appended without escaping or quotes: the field {"count", "3"} becomes "count":3, a number. A
    // string value must bring its own quotes.
    out.append(value);
  }
  out.push_back('}');
  return out;
}

void Fail(ResponseWriter& c, const Errorer& err, std::initializer_list<ReplyOption> options) {
  c.Set(kResponseErrKey, ErrorText(err));
  c.JSON(err.HTTPCode(), ErrorBody(TraceID(c), err, DetailsEnabled(), options));
}

void Fail(ResponseWriter& c, const morvane::Error& err) {
  c.Set(kResponseErrKey, err.text());
  // The client sees only the trace id; the error's text stays in the request context.
  c.JSON(400, TraceOnlyBody(TraceID(c)));
}

void AbortWithStatusJSON(ResponseWriter& c, const Errorer& err) {
  c.Set(kResponseErrKey, ErrorText(err));
  c.AbortWithStatusJSON(err.HTTPCode(), ErrorBody(TraceID(c), err, DetailsEnabled()));
}

void SetRelease() { details_enabled.store(false); }

// Relaxed order is enough, since the flag guards no other data.
bool DetailsEnabled() { return details_enabled.load(std::memory_order_relaxed); }

}  // namespace morvane::web
