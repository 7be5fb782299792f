// Test helpers: a Responder that records the reply, and a way to push one request through an
// engine without a network. Used only by unit tests; single-threaded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/server/http.h"
#include "pkg/web/engine.h"

namespace morvane::web::webtest {

class FakeResponder final : public server::Responder {
 public:
  void Send(server::Response r) override {
    if (replied_) return;
    replied_ = true;
    response = std::move(r);
  }
  void SendFile(int status, server::HeaderList headers, server::FileBody file) override {
    if (replied_) return;
    replied_ = true;
    response = {status, std::move(headers), ReadAll(file)};
  }
  std::unique_ptr<server::StreamWriter> Stream(int status, server::HeaderList headers) override {
    if (replied_) return nullptr;
    replied_ = true;
    response = {status, std::move(headers), {}};
    return std::make_unique<Chunks>(*this);
  }
  std::unique_ptr<server::LaterReply> Defer() override {
    if (replied_) return nullptr;
    replied_ = true;
    later_ = std::make_shared<Later>();
    return std::make_unique<LaterWriter>(later_);
  }
  bool Replied() const override { return replied_; }

  // Waits (at most 10 s) for the reply that a handler deferred and takes it as `response`.
  // False when it did not come in time; true at once when nothing was deferred.
  bool AwaitLater() {
    if (!later_) return true;
    std::unique_lock lock(later_->mu);
    if (!later_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return later_->sent; })) {
      return false;
    }
    response = later_->response;
    return true;
  }

  std::string Header(std::string_view name) const {
    return std::string(server::FindHeader(response.headers, name).value_or(""));
  }

  server::Response response;
  std::vector<std::string> chunks;
  int writes_before_gone = -1;  // a stream write fails after this many; -1: never

 private:
  static std::string ReadAll(server::FileBody& file) {
    std::string out(file.size(), '\0');
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = file.Read(out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }

  // What a deferred reply sent, from whichever thread sent it.
  struct Later {
    std::mutex mu;
    std::condition_variable cv;
    bool sent = false;          // GUARDED_BY(mu)
    server::Response response;  // GUARDED_BY(mu)

    void Keep(server::Response r) {
      std::lock_guard lock(mu);
      if (sent) return;
      sent = true;
      response = std::move(r);
      cv.notify_all();
    }
  };
  struct LaterWriter final : server::LaterReply {
    explicit LaterWriter(std::shared_ptr<Later> later) : later(std::move(later)) {}
    ~LaterWriter() override { later->Keep({500, {}, {}}); }
    void Send(server::Response r) override { later->Keep(std::move(r)); }
    void SendFile(int status, server::HeaderList headers, server::FileBody file) override {
      later->Keep({status, std::move(headers), ReadAll(file)});
    }
    bool Gone() const override { return false; }
    std::shared_ptr<Later> later;
  };

  struct Chunks final : server::StreamWriter {
    explicit Chunks(FakeResponder& owner) : owner(owner) {}
    bool Write(std::string_view data) override {
      if (owner.writes_before_gone == 0) return false;
      if (owner.writes_before_gone > 0) --owner.writes_before_gone;
      owner.chunks.emplace_back(data);
      return true;
    }
    bool Closed() const override { return owner.writes_before_gone == 0; }
    FakeResponder& owner;
  };
  bool replied_ = false;
  std::shared_ptr<Later> later_;
};

inline server::Request MakeRequest(std::string method, std::string target,
                                   server::HeaderList headers = {}, std::string body = {},
                                   std::string remote_ip = "127.0.0.1") {
  server::Request r;
  r.method = std::move(method);
  r.target = target;
  const size_t q = target.find('?');
  r.path = target.substr(0, q);
  r.query = q == std::string::npos ? "" : target.substr(q + 1);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.remote_ip = std::move(remote_ip);
  return r;
}

// Serves one request through `engine` and returns what was replied, a deferred reply once it
// came.
inline FakeResponder Serve(const Engine& engine, std::string method, std::string target,
                           server::HeaderList headers = {}, std::string body = {},
                           std::string remote_ip = "127.0.0.1") {
  server::Request request = MakeRequest(std::move(method), std::move(target), std::move(headers),
                                        std::move(body), std::move(remote_ip));
  FakeResponder responder;
  engine.ServeHTTP(request, responder);
  responder.AwaitLater();
  return responder;
}

}  // namespace morvane::web::webtest
