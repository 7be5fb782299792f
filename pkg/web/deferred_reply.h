// The reply of a request sent after its handlers have returned.
//
// A handler whose work waits its turn (a resize) takes the reply from its Context with
// Defer(), hands it to the task that does the work and returns, so that no request worker
// waits. The reply keeps what the context held for replying: the headers set so far and the
// stored values (the trace ID), so that the web kit's reply helpers (Success, Fail) work on it
// as on the context. The first reply wins; destroyed without one, the client gets 500. Writer
// hooks (the request log's body excerpts) do not see it, since it outlives the request they
// watch.
//
// Thread-safety: one thread at a time; it may be moved to another thread.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/server/http.h"
#include "pkg/web/response_writer.h"

namespace morvane::web {

class DeferredReply final : public ResponseWriter {
 public:
  using Values = std::map<std::string, std::any, std::less<>>;
  DeferredReply(std::unique_ptr<server::LaterReply> later, server::HeaderList headers,
                Values values)
      : later_(std::move(later)), headers_(std::move(headers)), values_(std::move(values)) {}

  // Adds a reply header, sent with whatever reply follows.
  void Header(std::string name, std::string value) {
    headers_.push_back({std::move(name), std::move(value)});
  }
  // `body` with `status`, and `content_type` unless a Content-Type header was set.
  void Data(int status, std::string_view content_type, std::string body);
  // `file` whole as the body with `status`, typed as Data is.
  void SendFile(int status, std::string_view content_type, server::FileBody file);

  void JSON(int status, std::string_view json) override;
  void AbortWithStatusJSON(int status, std::string_view json) override { JSON(status, json); }
  // Sends the file at `path`; 404 when it cannot be opened.
  void File(const std::string& path) override;
  std::optional<std::chrono::system_clock::time_point> Deadline() const override {
    return std::nullopt;
  }
  // True once the client is gone: the reply would reach no one.
  bool Done() const override { return later_->Gone(); }
  morvane::Status Err() const override;
  void Set(std::string key, std::any value) override;
  const std::any* Value(std::string_view key) const override;

 private:
  server::HeaderList Headers(std::string_view content_type) const;

  const std::unique_ptr<server::LaterReply> later_;
  server::HeaderList headers_;
  Values values_;
};

}  // namespace morvane::web
