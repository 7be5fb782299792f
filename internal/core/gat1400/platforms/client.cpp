/*
 * Builds requests to lower platforms and reduces their replies to a status. PlatformURL makes the
 * address, Request sends through RequestList and passes the body to DecodeStatuses, and Judge
 * turns the outcome into the caller's error or success. Transport errors, oversized bodies,
 * statuses outside 2xx and undecodable bodies all arrive at Judge as a failed Result.
 */
#include "internal/core/gat1400/platforms/client.h"

#include <fmt/format.h>

#include "internal/core/gat1400/registry/sub_platform_error.h"
#include "pkg/json/json.h"

namespace morvane::gat1400 {
namespace {

constexpr std::string_view kUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

}  // namespace

std::string EscapeQueryValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (kUnreserved.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      // The cast keeps bytes above 0x7F from printing as negative numbers where char is signed:
      // byte 0xE5 becomes "%E5", a space "%20".
      out += fmt::format("%{:02X}", static_cast<unsigned char>(ch));
    }
  }
  return out;
}

std::string PlatformURL(const SubPlatform& platform, std::string_view path,
                        const QueryValues& query) {
  const bool v6 = platform.RemoteIP.find(':') != std::string::npos;
  std::string url =
      v6 ? fmt::format("http://[{}]:{}{}", platform.RemoteIP, platform.RemotePort, path)
         : fmt::format("http://{}:{}{}", platform.RemoteIP, platform.RemotePort, path);
  char sep = '?';
  for (const auto& [key, value] : query) {
    url.push_back(sep);
    // Keys are escaped as well as values; the path above goes in as given, so it must already be
    // fit for a URL.
    url += EscapeQueryValue(key);
    url.push_back('=');
    url += EscapeQueryValue(value);
    sep = '&';
  }
  return url;
}

Result<ResponseStatusObjects> DecodeStatuses(std::string_view body) {
  ResponseStatusListOutput list;
  auto as_list = json::Decode(body, list);
  auto& statuses = list.ResponseStatusListObject.ResponseStatusObject;
  // A decoding error counts here only if some statuses were read. With none, the body is tried in
  // the single form, whose own error is then the one reported.
  if (!statuses.empty()) {
    if (!as_list) return Unexpected(as_list.error().ToError());
    // The move is needed to avoid a copy, because `statuses` is a reference into `list`.
    return std::move(statuses);
  }
  ResponseStatus one;
  if (auto as_one = json::Decode(body, one); !as_one) {
    return Unexpected(as_one.error().ToError());
  }
  return ResponseStatusObjects{std::move(one.ResponseStatusObject)};
}

Result<std::string> PlatformClient::RequestList(std::string_view method, const std::string& url,
                                                std::string body) const {
  httpclient::Request request;
  request.method = std::string(method);
  request.url = url;
  request.body = std::move(body);
  request.SetHeader("Content-Type", "application/VIID+JSON");
  request.SetHeader("User-Identify", server_id_);
  auto reply = http_->RoundTrip(request);
  if (!reply) return Unexpected(reply.error());
  // The transport caps what it reads; this holds for any transport it is given.
  if (reply->body.size() > kMaxPlatformReplyBytes) {
    return Errorf("{} {}: reply larger than {} bytes", method, url, kMaxPlatformReplyBytes);
  }
  if (reply->status < 200 || reply->status > 299) {
    return Errorf("{} {}: HTTP status {}", method, url, reply->status);
  }
  return std::move(reply->body);
}

Result<ResponseStatusObjects> PlatformClient::Request(std::string_view method,
                                                      const std::string& url,
                                                      std::string body) const {
  auto reply = RequestList(method, url, std::move(body));
  if (!reply) return Unexpected(reply.error());
  return DecodeStatuses(*reply);
}

// Both detail texts are format patterns known only at run time, so they must be valid for one
// argument; fmt throws on a malformed one.
web::KitStatus Judge(const Result<ResponseStatusObjects>& answer, std::string_view call_detail,
                     std::string_view refusal_detail) {
  if (!answer) {
    return web::KitFailure(
        ErrSubPlatform.With({fmt::format(fmt::runtime(call_detail), answer.error().text())}));
  }
  // Only the first status is read; an empty list cannot come from DecodeStatuses.
  if (!answer->empty() && answer->front().StatusCode != 0) {
    return web::KitFailure(ErrSubPlatform.With(
        {fmt::format(fmt::runtime(refusal_detail), answer->front().StatusString)}));
  }
  return {};
}

}  // namespace morvane::gat1400
