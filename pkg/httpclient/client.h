// Outbound HTTP: the request and reply records, the round-trip interface that client layers
// stack on (the digest transport wraps one), and the libcurl implementation.
//
// Thread-safety: RoundTrip is const and implementations keep no state between requests, so
// one transport may serve any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/server/http.h"

namespace morvane::httpclient {

using server::HeaderField;
using server::HeaderList;

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// URL
  HeaderList headers;
  std::string body;
  // When set, the exchange fails with ErrorCode::kTimeout once this point has passed, even
  // within the transport's own time-out: lets one deadline cover several sends.
  std::optional<std::chrono::steady_clock::time_point> deadline{};

  // Replaces every header named `name` (matched without case) by one with `value`.
  void SetHeader(std::string_view name, std::string value);
};

struct Response {
  int status = 0;
  HeaderList headers;  // in the order received
  std::string body;

  std::optional<std::string_view> Header(std::string_view name) const {
    return server::FindHeader(headers, name);
  }
};

// Sends one request and returns its reply, whatever the status. Fails only when no reply was
// received (connection, time-out, size cap, invalid request).
class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  virtual Result<Response> RoundTrip(const Request& request) const = 0;
};

struct CurlOptions {
  std::chrono::milliseconds timeout{5000};  // whole exchange, connection included
  size_t max_reply_bytes = 64 * 1024 * 1024;
};

// RoundTripper over libcurl: one connection per request, no redirects followed (a 3xx is
// returned as is), only http and https, no signals (safe in a threaded program), curl's own
// "Expect" and form Content-Type headers suppressed. A reply body over the cap fails the
// request; the time-out (or the request's earlier deadline) fails with ErrorCode::kTimeout.
class CurlTransport final : public RoundTripper {
 public:
  explicit CurlTransport(CurlOptions options = {});
  Result<Response> RoundTrip(const Request& request) const override;

 private:
  const CurlOptions options_;
};

// The path and query of `url` as they go on the request line ("/VIID/System/Register?a=1";
// "/" for an empty path), after the same normalisation libcurl applies when sending. Fails
// for a URL libcurl cannot parse.
Result<std::string> RequestTarget(std::string_view url);

}  // namespace morvane::httpclient
