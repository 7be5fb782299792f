// The console's endpoints for collection devices, upper platforms and sharing, and the
// standard's device query "/VIID/APEs".
//
// Each handler binds its input, calls one operation and answers; passwords never leave in
// these replies (device objects and upper-platform rows are sent with them empty). Changes
// go through the console coordinator, which keeps the view library's tables in step with the
// database; queries read the device Core and the view library's link state.
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread.
#pragma once

#include <memory>

#include "internal/core/device/core.h"
#include "internal/core/deviceadmin/deviceadmin.h"
#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/registry/registry.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class Device {
 public:
  Device(const device::Core& devices, const deviceadmin::Coordinator& admin,
         const gat1400::Registry& registry, const gat1400::Federation& federation)
      : core_(devices), admin_(admin), registry_(registry), federation_(federation) {}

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
  const deviceadmin::Coordinator& admin_;
  const gat1400::Registry& registry_;      // link state of devices
  const gat1400::Federation& federation_;  // link state of upper platforms
};

// The device routes behind `token`: POST "/devices", PUT "/devices/:id",
// DELETE "/devices/:id", PUT "/devices/:id/limit".
void RegisterDeviceRoutes(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                          const web::HandlerFunc& token);

// The largest device list body of the sharing routes.
inline constexpr size_t kMaxDeviceListBytes = 16u << 20;

// The upper-platform and sharing routes behind `token`: POST "/cascades",
// PUT "/cascades/:id/devices", PUT "/cascades/:id", DELETE "/cascades/:id", GET "/cascades",
// POST and GET "/cascades/:id/share", DELETE "/cascades/share/". The three that take lists of
// devices or sharing rows (PUT "/cascades/:id/devices", POST "/cascades/:id/share",
// DELETE "/cascades/share/") admit kMaxDeviceListBytes and are refused from their heads by
// `token_gate`.
void RegisterCascadeRoutes(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                           const web::HandlerFunc& token, const web::HeadGate& token_gate);

// GET "/VIID/APEs" behind `admission`.
void RegisterAPEQueryRoute(web::RouterGroup& engine, std::shared_ptr<const Device> h,
                           const web::HandlerFunc& admission);

}  // namespace morvane::api
