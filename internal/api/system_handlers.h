// The standard's system routes in the group "/VIID": collection devices and lower platforms
// register, keep alive, ask for the time and unregister.
//
//   POST /VIID/System/Register    CheckAuth      register
//   POST /VIID/System/UnRegister  CheckAuth      unRegister
//   POST /VIID/System/Keepalive   CheckRegister  keepalive
//   GET  /VIID/System/Time        CheckRegister  time
//
// Each route acts only on its sender. Registration and unregistration: the digest user name
// must be the body's DeviceID, otherwise the request is refused like a failed digest check.
// Keepalive: the body's DeviceID must be the admitted "User-Identify", otherwise 400 and no
// heartbeat is renewed. Every time in a reply is the current local time as 14 digits.
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread and call the cores synchronously.
#pragma once

#include <memory>
#include <string>

#include "httpauth/digest_auth.h"
#include "internal/core/gat1400/registry/registry.h"
#include "internal/core/registration/registration.h"
#include "pkg/logger/logger.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class System {
 public:
  System(const registration::Coordinator& peers, const gat1400::Registry& registry,
         httpauth::DigestAuth& auth, logger::Logger log)
      : peers_(peers), registry_(registry), auth_(auth), log_(std::move(log)) {}

  // A collection device ("119") passes the registry's check (a row, or automatic
  // registration) and enters the device table with its cap and today's count; a lower
  // platform ("120", "503") stores its address and enters the platform table; other kinds
  // store nothing. 200 with the status object, `RequestURL` the request's path.
  void register_(web::Context& c) const;
  // Marks a device offline ("119") or drops a lower platform's entry ("120", "503").
  void unRegister(web::Context& c) const;
  // Renews the sender's heartbeat; a body that names another ID is refused with 400.
  void keepalive(web::Context& c) const;
  // The fixed server ID "1", time mode "1", zone "Asia/Shanghai" and the local time.
  void time(web::Context& c) const;

 private:
  std::string Now() const;

  const registration::Coordinator& peers_;
  const gat1400::Registry& registry_;  // the clock and the admission of keepalives
  httpauth::DigestAuth& auth_;
  const logger::Logger log_;
};

// The four routes, each behind an admission layer of its own; `log` is the admission's.
void RegisterSystemRoutes(web::RouterGroup& engine, std::shared_ptr<const System> h,
                          const gat1400::Registry& registry, httpauth::DigestAuth& auth,
                          const logger::Logger& log);

}  // namespace morvane::api
