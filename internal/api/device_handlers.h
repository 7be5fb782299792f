// The console's endpoints for collection devices, upper platforms and sharing, and the
// standard's device query "/VIID/APEs".
//
// Each handler binds its input, calls the device Core and answers; passwords never leave in
// these replies (device objects and upper-platform rows are sent with them empty). After a
// successful database change the handlers keep the view library's tables in step (device
// entries, upper-platform links, sharing entries) and announce device changes on `Notify`.
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread.
#pragma once

#include <memory>

#include "internal/api/usecase.h"
#include "internal/core/device/core.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class Device {
 public:
  explicit Device(Usecase& uc) : core_(*uc.Device), uc_(uc) {}

  // Devices.
  void create(web::Context& c) const;
  void update(web::Context& c) const;
  void del(web::Context& c) const;
  void limit(web::Context& c) const;
  void findAPEs(web::Context& c) const;

  // Upper platforms.
  void addCascade(web::Context& c) const;
  void updateCascadeDevice(web::Context& c) const;
  void updateCascade(web::Context& c) const;
  void delCascade(web::Context& c) const;
  void findCascades(web::Context& c) const;

  // Sharing.
  void editShare(web::Context& c) const;
  void findShareList(web::Context& c) const;
  void delShareInfo(web::Context& c) const;

 private:
  const device::Core& core_;
  Usecase& uc_;
};

// The device routes behind `token`: POST "/devices", PUT "/devices/:id",
// DELETE "/devices/:id", PUT "/devices/:id/limit".
void RegisterDeviceRoutes(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                          const web::HandlerFunc& token);

// The upper-platform and sharing routes behind `token`: POST "/cascades",
// PUT "/cascades/:id/devices", PUT "/cascades/:id", DELETE "/cascades/:id", GET "/cascades",
// POST and GET "/cascades/:id/share", DELETE "/cascades/share/".
void RegisterCascadeRoutes(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                           const web::HandlerFunc& token);

// GET "/VIID/APEs" behind `admission`.
void RegisterAPEQueryRoute(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                           const web::HandlerFunc& admission);

}  // namespace morvane::api
