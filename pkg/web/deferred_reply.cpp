/*
 * Sends a reply from state copied out of a request's context, through a LaterReply it owns. JSON
 * and File end in Data or SendFile, which merge the stored headers with a default type just before
 * sending.
 */
#include "pkg/web/deferred_reply.h"

#include "pkg/web/content_type.h"

namespace morvane::web {
namespace {

constexpr std::string_view kJSONType = "application/json; charset=utf-8";

}  // namespace

// Works on a copy, so the default type is not stored and a Content-Type set by the caller wins.
server::HeaderList DeferredReply::Headers(std::string_view content_type) const {
  server::HeaderList headers = headers_;
  if (!server::FindHeader(headers, "Content-Type")) {
    headers.push_back({"Content-Type", std::string(content_type)});
  }
  return headers;
}

void DeferredReply::Data(int status, std::string_view content_type, std::string body) {
  later_->Send(server::Response{status, Headers(content_type), std::move(body)});
}

void DeferredReply::SendFile(int status, std::string_view content_type, server::FileBody file) {
  later_->SendFile(status, Headers(content_type), std::move(file));
}

void DeferredReply::JSON(int status, std::string_view json) {
  Data(status, kJSONType, std::string(json));
}

void DeferredReply::File(const std::string& path) {
  auto file = server::FileBody::Open(path);
  // The error is typed as plain text, whatever the extension of the path, unless a Content-Type
  // was set.
  if (!file) return Data(404, "text/plain; charset=utf-8", "404 page not found");
  SendFile(200, ContentTypeByExtension(path), std::move(*file));
}

morvane::Status DeferredReply::Err() const {
  // Same text as Context::Err(), so code working on a ResponseWriter sees one error for both.
  if (later_->Gone()) return Unexpected("context canceled");
  return {};
}

void DeferredReply::Set(std::string key, std::any value) {
  values_.insert_or_assign(std::move(key), std::move(value));
}

const std::any* DeferredReply::Value(std::string_view key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

}  // namespace morvane::web
