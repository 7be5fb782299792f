// The requests of this server to its lower platforms, and how their replies are judged.
//
// Every request carries "Content-Type: application/VIID+JSON" and "User-Identify" with this
// server's ID and goes to "http://<remote_ip>:<remote_port><path>" of the platform's row, with
// every query value percent-encoded. A reply counts only with an HTTP status of 2xx: a JSON
// error page with 4xx or 5xx is a failure naming the status. Reply bodies are read up to
// kMaxPlatformReplyBytes; a larger one fails the request instead of filling memory.
//
// Thread-safety: a PlatformClient holds only constant data; any thread may use it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"
#include "pkg/web/error.h"

namespace morvane::gat1400 {

// The largest reply body read from a lower platform.
inline constexpr size_t kMaxPlatformReplyBytes = 4 * 1024 * 1024;

using QueryValues = std::vector<std::pair<std::string, std::string>>;

// The text with every byte outside A-Z, a-z, 0-9 and "-._~" written as "%XX".
std::string EscapeQueryValue(std::string_view text);

// "http://<remote_ip>:<remote_port><path>", then "?" and the pairs in order, their values
// percent-encoded. An IPv6 address is put in brackets.
std::string PlatformURL(const SubPlatform& platform, std::string_view path,
                        const QueryValues& query = {});

// The statuses of a reply body: the list form {"ResponseStatusListObject":
// {"ResponseStatusObject":[...]}} when it holds at least one status, else the single form
// {"ResponseStatusObject":{...}}. A JSON body with neither key gives one empty status (code
// 0, which reads as success); a body that is not JSON fails with the decoder's text.
Result<ResponseStatusObjects> DecodeStatuses(std::string_view body);

class PlatformClient {
 public:
  // `http` sends every request (its own time-out applies); `server_id` goes in User-Identify.
  PlatformClient(std::shared_ptr<const httpclient::RoundTripper> http, std::string server_id)
      : http_(std::move(http)), server_id_(std::move(server_id)) {}

  // Sends the request (no body when `body` is empty) and returns the reply body. Fails with
  // the transport's error, for a status outside 2xx ("<method> <url>: HTTP status <code>"),
  // and for a body over kMaxPlatformReplyBytes.
  Result<std::string> RequestList(std::string_view method, const std::string& url,
                                  std::string body = {}) const;
  // RequestList, then DecodeStatuses of the body.
  Result<ResponseStatusObjects> Request(std::string_view method, const std::string& url,
                                        std::string body = {}) const;

 private:
  // Constant after construction.
  const std::shared_ptr<const httpclient::RoundTripper> http_;
  const std::string server_id_;
};

// The verdict on a platform's answer by its first status: nothing when the call succeeded and
// that status has StatusCode 0; otherwise ErrSubPlatform with one detail, `call_detail` filled
// with the call's error text or `refusal_detail` with the status's StatusString ("{}" marks
// the place).
web::KitStatus Judge(const Result<ResponseStatusObjects>& answer, std::string_view call_detail,
                     std::string_view refusal_detail);

}  // namespace morvane::gat1400
