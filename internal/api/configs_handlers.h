// The console's settings and information routes:
//
//   GET "/system/config"   no token  getKestoInfo  the fixed branding record
//   GET "/system/infos"    token     getInfos      how devices and platforms reach this server
//   GET "/system/configs"  token     getConfigs    the retention settings in hours
//   PUT "/system/configs"  token     editConfigs   new retention settings
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread. The settings core serialises the writes.
#pragma once

#include <memory>
#include <string>

#include "internal/config/config.h"
#include "internal/core/system/settings.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

class Configs {
 public:
  Configs(std::shared_ptr<system::Settings> settings, const config::Gat1400& gat1400)
      : settings_(std::move(settings)), gat1400_(gat1400) {}

  // 200 with the branding record, its keys in a fixed order.
  void getKestoInfo(web::Context& c) const;
  // 200 with {"username", "password", "version", "start_at", "host", "port"}: this server's
  // ID, the password that devices and lower platforms are given, the build's version, the
  // process start as local time, and the address peers use.
  void getInfos(web::Context& c) const;
  // 200 with the retention settings of the running tasks.
  void getConfigs(web::Context& c) const;
  // Decodes the settings (ErrBadRequest with the decoding text when it cannot), writes them
  // and answers 200 with the body as received; a failure is logged as "addSubscribes" and
  // answered with the error as the settings core returned it.
  void editConfigs(web::Context& c) const;

 private:
  const std::shared_ptr<system::Settings> settings_;
  const config::Gat1400 gat1400_;
};

// The four routes above; `token` in front of all but "/system/config".
void RegisterConfigs(web::RouterGroup& router, std::shared_ptr<const Configs> h,
                     const web::HandlerFunc& token);

}  // namespace morvane::api
