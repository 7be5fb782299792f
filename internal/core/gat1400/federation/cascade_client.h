// The requests of this server to its upper platforms: register and unregister (answering the
// platform's digest challenge) and keepalive.
//
// Every request is a POST of a small JSON body to "http://<IP>:<Port><path>" of the
// platform's record, with "Content-Type: application/VIID+JSON". All three are bounded by the
// 5-second time-out of the client `cli`; register and unregister also by one 5-second
// deadline over both digest sends, so a platform that accepts the connection and never
// answers cannot hold the caller longer.
//
// Thread-safety: a Cascade holds only constant data; any thread may use it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/device/cascade.h"
#include "internal/core/gat1400/records/status.h"
#include "pkg/errors/error.h"
#include "pkg/httpclient/client.h"

namespace morvane::gat1400 {

// The failure text of a keepalive answered with 401.
inline constexpr std::string_view kNoPermission = "没有权限";

// The client holder of the upper-platform link.
struct Cascade {
  static constexpr std::chrono::seconds kTimeout{5};

  // Sends every request; nullptr fails each request with "Transport is nil".
  std::shared_ptr<const httpclient::RoundTripper> cli;

  // POST "/VIID/System/Register" with {"RegisterObject":{"DeviceID": server_id}} through the
  // digest client with the record's Username and Password. Success is HTTP 200 with a
  // {"ResponseStatusObject":{...}} whose StatusCode is 0. Fails with the transport's or the
  // digest client's error, the decoder's text for a 200 that is no status object, "200:<text>"
  // for a non-zero StatusCode, and "status[<code> <reason phrase>] err[<body without blanks>]" for
  // any other HTTP status.
  Status Register(std::string_view server_id, const device::CascadeLink& record) const;
  // The same exchange on "/VIID/System/UnRegister" with {"UnRegisterObject":{...}}; a
  // `deadline` earlier than the 5 seconds bounds both sends instead.
  Status UnRegister(std::string_view server_id, const device::CascadeLink& record,
                    std::optional<std::chrono::steady_clock::time_point> deadline = {}) const;
  // POST "/VIID/System/Keepalive" with {"KeepaliveObject":{...}} and "User-Identify" =
  // server_id, without digest. Success is HTTP 200 with StatusCode 0 (a body that is no status
  // object reads as code 0). Fails with the transport's error, "没有权限" for HTTP 401 and
  // "<HTTP code>:<StatusString>" otherwise.
  Status Heartbeat(std::string_view server_id, const device::CascadeLink& record) const;

 private:
  Status RegisterAndUnRegister(
      const std::string& url, const std::string& username, const std::string& password,
      std::string body, std::optional<std::chrono::steady_clock::time_point> deadline = {}) const;
  // Sends a keepalive-style POST through `cli`: the decoded status (empty when the body does
  // not decode) and the HTTP status code.
  Result<std::pair<ResponseStatusObject, int>> Do(std::string_view server_id,
                                                  const std::string& url, std::string body) const;
};

// "http://<ip>:<port><path>".
std::string CascadeURL(const device::CascadeLink& record, std::string_view path);

}  // namespace morvane::gat1400
