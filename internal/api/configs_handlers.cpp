/*
 * Answers the console's requests for the branding text, the server's own details and the retention
 * settings, and accepts new retention settings. Branding is constant and encoded a single time,
 * while the server details are put together on request from the configuration copied into the
 * handler record, the published version and the process start time. Retention settings are not
 * kept here: reads and writes both go to the shared settings object. The registered lambdas hold a
 * share of the handler record, which keeps it alive as long as the routes exist.
 */
#include "internal/api/configs_handlers.h"

#include <variant>

#include "internal/api/device_reply.h"
#include "internal/api/health.h"
#include "pkg/logger/logger.h"
#include "pkg/meta/record.h"
#include "pkg/timeutil/clock.h"
#include "pkg/web/bind.h"

namespace morvane::api {
namespace {

// The strings given to .Key are the names the console reads, so a spelling such as "cacade" is
// part of the reply format and changing it breaks the reader.
struct Info {
#define MORVANE_API_BRANDING_FIELDS(F, E)                                              \
  F(std::string, Title, .Key("title"))                                                 \
  F(bool, IsAbout, .Key("isAbout"))                                                    \
  F(std::string, CacadeShareDevicesTips, .Key("cacadeShareDevicesTips"))               \
  F(std::string, CacadeShareDevicesTableTitle1, .Key("cacadeShareDevicesTableTitle1")) \
  F(std::string, CacadeShareDevicesTableTitle2, .Key("cacadeShareDevicesTableTitle2")) \
  F(std::string, Copyright, .Key("copyright"))                                         \
  F(std::string, CopyrightLike, .Key("copyrightLike"))                                 \
  F(bool, IsChecklist, .Key("isChecklist"))
  MORVANE_FIELDS(Info, MORVANE_API_BRANDING_FIELDS)
#undef MORVANE_API_BRANDING_FIELDS
};

struct InfosOutput {
#define MORVANE_API_INFOS_FIELDS(F, E)       \
  F(std::string, Username, .Key("username")) \
  F(std::string, Password, .Key("password")) \
  F(std::string, Version, .Key("version"))   \
  F(std::string, StartAt, .Key("start_at"))  \
  F(std::string, Host, .Key("host"))         \
  F(std::string, Port, .Key("port"))
  MORVANE_FIELDS(InfosOutput, MORVANE_API_INFOS_FIELDS)
#undef MORVANE_API_INFOS_FIELDS
};

Info Branding() {
  Info info;
  info.Title = "MORVANE平台";
  info.IsAbout = false;
  info.CacadeShareDevicesTips = "默认不共享所有设备";
  info.CacadeShareDevicesTableTitle1 = "限制设备";
  info.CacadeShareDevicesTableTitle2 = "共享设备";
  info.Copyright = "morvane.example";
  info.CopyrightLike = "https://morvane.example";
  info.IsChecklist = true;
  return info;
}

}  // namespace

void Configs::getKestoInfo(web::Context& c) const {
  // A local static is initialised during the first request, and the language makes concurrent
  // first callers wait for it. Later requests reuse the encoded text.
  static const std::string body = json::Encode(Branding());
  web::Success(c, web::RawJSON{body});
}

void Configs::getInfos(web::Context& c) const {
  InfosOutput out;
  out.Username = gat1400_.server_id;
  out.Password = gat1400_.cascade.password;
  out.Version = PublishedText("version");
  out.StartAt = timeutil::FormatDateTime(StartTime());
  out.Host = gat1400_.host;
  out.Port = gat1400_.port;
  web::Success(c, out);
}

void Configs::getConfigs(web::Context& c) const { web::Success(c, settings_->GetConfigs()); }

void Configs::editConfigs(web::Context& c) const {
  system::ResouceExpirtHour in;
  // A true result means the reply has already been sent, so the handler has to return without
  // touching the settings.
  if (FailDecoding(c, web::HanddleJSONErr(web::BindJSON(c, in)))) return;
  if (auto st = settings_->SetConfigs(in); !st) {
    // The error is a variant. The generic lambda passes the alternative to web::Fail with its own
    // type, so a new alternative needs a text() and a form of web::Fail that takes it.
    std::visit(
        [&c](const auto& err) {
          logger::Default().Error("addSubscribes", {{"err", err.text()}});
          web::Fail(c, err);
        },
        st.error());
    return;
  }
  web::Success(c, in);
}

void RegisterConfigs(web::RouterGroup& router, std::shared_ptr<const Configs> h,
                     const web::HandlerFunc& token) {
  router.GET("/system/config", [h](web::Context& c) { h->getKestoInfo(c); });
  router.GET("/system/infos", token, [h](web::Context& c) { h->getInfos(c); });
  router.PUT("/system/configs", token, [h](web::Context& c) { h->editConfigs(c); });
  router.GET("/system/configs", token, [h](web::Context& c) { h->getConfigs(c); });
}

}  // namespace morvane::api
