// Test helpers: a Responder that records the reply, and a way to push one request through an
// engine without a network. Used only by unit tests; single-threaded.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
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
  bool SendFile(int status, server::HeaderList headers, const std::string& path) override {
    if (replied_) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    replied_ = true;
    response = {status, std::move(headers),
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    sent_file = path;
    return true;
  }
  std::unique_ptr<server::StreamWriter> Stream(int status, server::HeaderList headers) override {
    if (replied_) return nullptr;
    replied_ = true;
    response = {status, std::move(headers), {}};
    return std::make_unique<Chunks>(*this);
  }
  bool Replied() const override { return replied_; }

  std::string Header(std::string_view name) const {
    return std::string(server::FindHeader(response.headers, name).value_or(""));
  }

  server::Response response;
  std::vector<std::string> chunks;
  std::string sent_file;
  int writes_before_gone = -1;  // a stream write fails after this many; -1: never

 private:
  struct Chunks final : server::StreamWriter {
    explicit Chunks(FakeResponder& owner) : owner(owner) {}
    bool Write(std::string_view data) override {
      if (owner.writes_before_gone == 0) return false;
      if (owner.writes_before_gone > 0) --owner.writes_before_gone;
      owner.chunks.emplace_back(data);
      return true;
    }
    FakeResponder& owner;
  };
  bool replied_ = false;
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

// Serves one request through `engine` and returns what was replied.
inline FakeResponder Serve(const Engine& engine, std::string method, std::string target,
                           server::HeaderList headers = {}, std::string body = {},
                           std::string remote_ip = "127.0.0.1") {
  server::Request request = MakeRequest(std::move(method), std::move(target), std::move(headers),
                                        std::move(body), std::move(remote_ip));
  FakeResponder responder;
  engine.ServeHTTP(request, responder);
  return responder;
}

}  // namespace morvane::web::webtest
