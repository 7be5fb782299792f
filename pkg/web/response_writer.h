// The request-context operations that the web kit's reply helpers need.
//
// Success, Fail, the trace ID and the bearer-token layer work on this interface rather than on
// the engine's Context, so they can be tested against a small fake. Context implements it. One
// object per request, used by the thread that runs the request's handlers.
#pragma once

#include <any>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::web {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // Writes `json` (ready JSON text) with `status` and stops the rest of the handler chain.
  virtual void AbortWithStatusJSON(int status, std::string_view json) = 0;
  // When the request must be finished; nullopt when it has no deadline.
  virtual std::optional<std::chrono::system_clock::time_point> Deadline() const = 0;
  // True once the request is cancelled (its client went away).
  virtual bool Done() const = 0;
  // Why the request was cancelled ("context canceled"); success while it is not.
  virtual morvane::Status Err() const = 0;
  // Sends the file at `path` (a path the caller has already confined).
  virtual void File(const std::string& path) = 0;
  // Writes `json` (ready JSON text) with `status`.
  virtual void JSON(int status, std::string_view json) = 0;
  // Stores a value in the request context under `key`, replacing an earlier one.
  virtual void Set(std::string key, std::any value) = 0;
  // The value stored under `key`, or nullptr. The pointer lives as long as the request.
  virtual const std::any* Value(std::string_view key) const = 0;
};

// The text stored under `key`, or empty text when there is none or it is not a text.
std::string ValueString(const ResponseWriter& c, std::string_view key);

}  // namespace morvane::web
