// Test support: a server::Server on a free loopback port with the test's own handler.
//
// Header-only so that it stays out of the server library. The handler runs on the server's
// worker threads; whatever it shares with the test needs a lock (ThreadSanitizer sees no
// ordering through sockets).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/server/server.h"
#include "pkg/testutil/net.h"

namespace morvane::testutil {

class LocalServer {
 public:
  explicit LocalServer(server::Handler handler) : port_(FreeLoopbackPort()) {
    server_ = server::Server::New(std::move(handler),
                                  {server::Port("127.0.0.1:" + std::to_string(port_))});
    ready_ = port_ != 0 && WaitForListener(port_);
  }
  ~LocalServer() { (void)server_->Shutdown(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // False when the listener did not come up.
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  std::string Url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
  }

 private:
  uint16_t port_;
  std::unique_ptr<server::Server> server_;
  bool ready_ = false;
};

}  // namespace morvane::testutil
