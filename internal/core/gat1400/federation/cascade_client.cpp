/*
 * Sends the registration, unregistration and keepalive calls to an upper platform over HTTP and
 * turns each reply into a Status. Registration and unregistration share one path that goes through
 * a digest transport with the link's user name and password. Keepalives go straight through the
 * client and name this server in a header instead. In both paths success takes an HTTP status of
 * 200 and a StatusCode of 0 in the body.
 */
#include "internal/core/gat1400/federation/cascade_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "pkg/digest/transport.h"
#include "pkg/json/escape.h"
#include "pkg/json/json.h"

namespace morvane::gat1400 {
namespace {

constexpr std::string_view kContentType = "application/VIID+JSON";

// {"<object>":{"DeviceID":"<server ID>"}}
std::string DeviceBody(std::string_view object, std::string_view server_id) {
  std::string body = "{";
  json::AppendString(body, object);
  body += ":{\"DeviceID\":";
  json::AppendString(body, server_id);
  body += "}}";
  return body;
}

// Sets no deadline; a caller that has one adds it to the returned request.
httpclient::Request Post(const std::string& url, std::string body) {
  httpclient::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", std::string(kContentType)}};
  request.body = std::move(body);
  return request;
}

// Removes every blank, not just those at the ends, so a reply body of several lines fits into a
// one-line error: "not found" becomes "notfound". The parameter is an unsigned char because
// std::isspace is undefined for negative values.
std::string WithoutBlanks(std::string text) {
  std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
  return text;
}

}  // namespace

std::string CascadeURL(const device::CascadeLink& record, std::string_view path) {
  return fmt::format("http://{}:{}{}", record.IP, record.Port, path);
}

Status Cascade::Register(std::string_view server_id, const device::CascadeLink& record) const {
  return RegisterAndUnRegister(CascadeURL(record, "/VIID/System/Register"), record.Username,
                               record.Password, DeviceBody("RegisterObject", server_id));
}

// Takes an optional deadline, which registration does not, so a caller can limit how long the
// sign-off may hold it up.
Status Cascade::UnRegister(std::string_view server_id, const device::CascadeLink& record,
                           std::optional<std::chrono::steady_clock::time_point> deadline) const {
  return RegisterAndUnRegister(CascadeURL(record, "/VIID/System/UnRegister"), record.Username,
                               record.Password, DeviceBody("UnRegisterObject", server_id),
                               deadline);
}

Status Cascade::RegisterAndUnRegister(
    const std::string& url, const std::string& username, const std::string& password,
    std::string body, std::optional<std::chrono::steady_clock::time_point> deadline) const {
  const digest::Transport transport(
      username, password, cli, std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout));
  auto request = Post(url, std::move(body));
  request.deadline = deadline;
  auto reply = transport.RoundTrip(request);
  if (!reply) return Unexpected(reply.error());
  // Checked before decoding, as an error reply need not be JSON. A 404 gives "status[404 Not
  // Found] err[...]" with the body's text inside.
  if (reply->status != 200) {
    return Errorf("status[{} {}] err[{}]", reply->status, server::ReasonPhrase(reply->status),
                  WithoutBlanks(std::move(reply->body)));
  }
  ResponseStatus status;
  // A 200 whose body cannot be decoded is a failure here, since nothing then confirms that the
  // platform accepted the request.
  if (auto decoded = json::Decode(reply->body, status); !decoded) {
    return Unexpected(decoded.error().ToError());
  }
  // The platform can refuse inside a 200 reply, so the error pairs the HTTP status with the
  // platform's own text.
  if (status.ResponseStatusObject.StatusCode != 0) {
    return Errorf("{}:{}", reply->status, status.ResponseStatusObject.StatusString);
  }
  return {};
}

Status Cascade::Heartbeat(std::string_view server_id, const device::CascadeLink& record) const {
  auto reply = Do(server_id, CascadeURL(record, "/VIID/System/Keepalive"),
                  DeviceBody("KeepaliveObject", server_id));
  if (!reply) return Unexpected(reply.error());
  const auto& [status, code] = *reply;
  if (code == 200 && status.StatusCode == 0) return {};
  // A 401 gets the fixed text kNoPermission, so that callers can tell it from other failures,
  // which read "<HTTP status>:<StatusString>".
  if (code == 401) return Unexpected(std::string(kNoPermission));
  return Errorf("{}:{}", code, status.StatusString);
}

// Fails just when no reply arrives. Any HTTP status, 401 included, comes back as a value for the
// caller to judge.
Result<std::pair<ResponseStatusObject, int>> Cascade::Do(std::string_view server_id,
                                                         const std::string& url,
                                                         std::string body) const {
  if (!cli) return Unexpected(std::string(digest::kErrTransportNil));
  auto request = Post(url, std::move(body));
  request.headers.push_back({"User-Identify", std::string(server_id)});
  auto reply = cli->RoundTrip(request);
  if (!reply) return Unexpected(reply.error());
  ResponseStatus status;
  // Replaces whatever a failed decode may have filled in, so no half-read fields reach the caller;
  // the HTTP status is still returned.
  if (!json::Decode(reply->body, status)) status = ResponseStatus{};
  return std::make_pair(status.ResponseStatusObject, reply->status);
}

}  // namespace morvane::gat1400
