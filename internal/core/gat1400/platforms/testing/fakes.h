// Test doubles of the lower-platform area's collaborators: a lower platform answering over a
// scripted transport, which records every request it receives, and an image store whose
// deletions can be made to fail.
//
// Thread-safe: each keeps its state under a lock.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/filer.h"
#include "pkg/httpclient/client.h"

namespace morvane::gat1400::testing {

// Answers every request with the scripted reply (or fails it when `fail` is set) and keeps the
// requests.
class ScriptedPlatform final : public httpclient::RoundTripper {
 public:
  void Answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    reply_.status = status;
    reply_.body = std::move(body);
    fail_.clear();
  }
  void Fail(std::string text) {
    std::lock_guard lock(mu_);
    fail_ = std::move(text);
  }
  std::vector<httpclient::Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  Result<httpclient::Response> RoundTrip(const httpclient::Request& request) const override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    if (!fail_.empty()) return Unexpected(fail_);
    return reply_;
  }

 private:
  mutable std::mutex mu_;
  httpclient::Response reply_{200, {}, "{}"};
  std::string fail_;                                   // GUARDED_BY(mu_)
  mutable std::vector<httpclient::Request> requests_;  // GUARDED_BY(mu_)
};

// Records deleted paths; deletions fail while `fail_deletes` is set. Writes are not kept.
class RecordingFiler final : public Filer {
 public:
  Status Delete(const std::string& path) override {
    std::lock_guard lock(mu_);
    if (fail_deletes_) return Errorf("remove {}: permission denied", path);
    deleted_.push_back(path);
    return {};
  }
  Result<std::string> Write(std::string_view, const std::string&, const MayReplace&,
                            std::string_view) override {
    return Errorf("writes are not kept by the recording filer");
  }
  bool Names(std::string_view) const override { return false; }
  void FailDeletes(bool fail) {
    std::lock_guard lock(mu_);
    fail_deletes_ = fail;
  }
  std::vector<std::string> deleted() const {
    std::lock_guard lock(mu_);
    return deleted_;
  }

 private:
  mutable std::mutex mu_;
  bool fail_deletes_ = false;         // GUARDED_BY(mu_)
  std::vector<std::string> deleted_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::gat1400::testing
