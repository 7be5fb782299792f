// The success and error replies of the management API, and the details switch.
//
// Error replies are JSON objects {"trace_id", "reason", "msg", "details"}; "details" appears
// only while the details switch is on (debug mode) and the error has any. Every error reply
// stores the error's text under "responseErr" for the request log.
//
// Thread-safety: the reply helpers work on request-local data. SetRelease runs once during
// set-up; the switch is an atomic read by every request.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/web/error.h"
#include "pkg/web/response_writer.h"

namespace morvane::web {

// Request-context key of the text of the error sent in an error reply.
inline constexpr char kResponseErrKey[] = "responseErr";

// A value that is already JSON text.
struct RawJSON {
  std::string text;
};

// 200 with `value` as the body.
void Success(ResponseWriter& c, const RawJSON& value);

// A key of the error reply object and its value as JSON text.
using ReplyField = std::pair<std::string, std::string>;
// Adds keys to an error reply object (after "trace_id", "reason", "msg", "details").
using ReplyOption = std::function<void(std::vector<ReplyField>& fields)>;

// The error reply for a kit error, sent with the error's HTTPCode.
void Fail(ResponseWriter& c, const Errorer& err, std::initializer_list<ReplyOption> options = {});
// The reply for any other error: {"trace_id"} with status 400.
void Fail(ResponseWriter& c, const morvane::Error& err);

// As Fail for a kit error, and the rest of the handler chain does not run.
void AbortWithStatusJSON(ResponseWriter& c, const Errorer& err);

// Switches the details off for good. Called at set-up unless the server runs in debug mode.
// (The engine itself behaves the same in both modes.)
void SetRelease();

// True while error replies carry "details".
bool DetailsEnabled();

// The error reply object as JSON text, with "details" when `with_details` and there are any.
std::string ErrorBody(const std::string& trace_id, const Errorer& err, bool with_details,
                      std::initializer_list<ReplyOption> options = {});

}  // namespace morvane::web
