// Test support: a fake upper platform on a loopback port.
//
// It answers "/VIID/System/Register" and "/VIID/System/UnRegister" only after a digest
// challenge (user "up", password "secret"), "/VIID/System/Keepalive" without one, and takes
// notifications on "/notify". What it answers can be changed by the test; every request is
// recorded. Header-only so that it stays out of the server library; its handler runs on
// server threads, so everything it shares with the test is behind one lock.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpauth/digest_auth.h"
#include "internal/core/device/cascade.h"
#include "internal/core/gat1400/records/notification.h"
#include "pkg/json/json.h"
#include "pkg/testutil/local_server.h"

namespace morvane::gat1400::testing {

inline constexpr char kStatusOK[] =
    R"({"ResponseStatusObject":{"Id":"","StatusCode":0,"StatusString":"","LocalTime":""}})";
inline constexpr char kListOK[] = R"({"ResponseStatusObject":[{"Id":"1","StatusCode":0}]})";

class FakeUpperPlatform {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };

  FakeUpperPlatform()
      : auth_(
            "34020000002000000001",
            [](std::string_view user, std::string_view) {
              return user == "up" ? std::string("secret") : std::string();
            },
            PlainSecrets()),
        server_([this](server::Request& req, server::Responder& out) { Serve(req, out); }) {}

  bool ready() const { return server_.ready(); }
  std::string NotifyURL() const { return server_.Url("/notify"); }

  // The record of this platform as the Core links to it.
  device::CascadeLink Link(std::string id = "UP1") const {
    device::CascadeLink link;
    link.ID = std::move(id);
    link.Username = "up";
    link.Password = "secret";
    link.IP = "127.0.0.1";
    link.Port = server_.port();
    return link;
  }

  // Replies to requests on `path` after digest passed (or on keepalives and notifications).
  void SetReply(const std::string& path, Reply reply) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(reply);
  }
  // The next `n` notifications are answered with a reply that fails them.
  void FailNotifications(int n) {
    std::lock_guard lock(mu_);
    failing_notifications_ = n;
  }
  // Every notification waits this long before its reply.
  void DelayNotifications(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    delay_ = delay;
  }

  // Requests on `path` that passed the digest check (register, unregister) or arrived at all.
  int Count(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  // The requests on `path` that were answered, in order of arrival.
  std::vector<server::Request> Requests(const std::string& path) const {
    std::lock_guard lock(mu_);
    std::vector<server::Request> out;
    for (const auto& r : requests_) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  std::vector<server::Request> notifications() const { return Requests("/notify"); }
  // The notification objects received, in order of arrival.
  std::vector<SubscribeNotificationObject> Received() const {
    std::vector<SubscribeNotificationObject> out;
    for (const auto& req : notifications()) {
      SubscribeNotificationList list;
      if (!json::Decode(req.body, list)) continue;
      for (auto& n : list.SubscribeNotificationListObject.SubscribeNotificationObject) {
        out.push_back(std::move(n));
      }
    }
    return out;
  }

 private:
  static httpauth::DigestAuthSettings PlainSecrets() {
    httpauth::DigestAuthSettings settings;
    settings.plain_text_secrets = true;
    return settings;
  }

  void Serve(server::Request& req, server::Responder& out) {
    const bool digest =
        req.path == "/VIID/System/Register" || req.path == "/VIID/System/UnRegister";
    if (digest && !auth_.CheckAuth(req)) {
      out.Send(auth_.RequireAuth());
      return;
    }
    std::chrono::milliseconds delay{0};
    server::Response reply{200, {{"Content-Type", "application/json"}}, kStatusOK};
    {
      std::lock_guard lock(mu_);
      ++counts_[req.path];
      requests_.push_back(req);
      if (req.path == "/notify") {
        delay = delay_;
        reply.body = kListOK;
        if (failing_notifications_ > 0) {
          --failing_notifications_;
          reply.body = R"({"ResponseStatusObject":[{"StatusCode":1,"StatusString":"busy"}]})";
        }
      }
      if (auto it = replies_.find(req.path); it != replies_.end()) {
        reply.status = it->second.status;
        reply.body = it->second.body;
      }
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    out.Send(std::move(reply));
  }

  httpauth::DigestAuth auth_;
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;   // GUARDED_BY(mu_)
  std::map<std::string, int> counts_;      // GUARDED_BY(mu_)
  std::vector<server::Request> requests_;  // GUARDED_BY(mu_)
  int failing_notifications_ = 0;          // GUARDED_BY(mu_)
  std::chrono::milliseconds delay_{0};     // GUARDED_BY(mu_)
  testutil::LocalServer server_;           // last: its handler uses the members above
};

}  // namespace morvane::gat1400::testing
