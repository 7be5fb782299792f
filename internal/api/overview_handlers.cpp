/*
 * Answers the console's overview queries: object statistics for a time range and device, the state
 * of links, and the device count. Each handler asks one backing service, passes its error on as
 * the reply, and otherwise sends the result as a success. The handlers keep no state between
 * requests.
 */
#include "internal/api/overview_handlers.h"

#include "internal/api/device_reply.h"
#include "pkg/meta/record.h"
#include "pkg/web/bind.h"

namespace morvane::api {
namespace {

// The query parameters of the statistics request; the keys are the names clients send, so renaming
// one breaks them.
struct StatisticsInput {
#define MORVANE_API_STATISTICS_INPUT_FIELDS(F, E) \
  F(int64_t, Start, .Key("start"))                \
  F(int64_t, End, .Key("end"))                    \
  F(std::string, DeviceID, .Key("device_id"))
  MORVANE_FIELDS(StatisticsInput, MORVANE_API_STATISTICS_INPUT_FIELDS)
#undef MORVANE_API_STATISTICS_INPUT_FIELDS
};

struct StatisticsOutput {
#define MORVANE_API_STATISTICS_OUTPUT_FIELDS(F, E)              \
  F(std::vector<gat1400::StatisticsItem>, Items, .Key("items")) \
  F(int64_t, All, .Key("all"))
  MORVANE_FIELDS(StatisticsOutput, MORVANE_API_STATISTICS_OUTPUT_FIELDS)
#undef MORVANE_API_STATISTICS_OUTPUT_FIELDS
};

struct DeviceCountOutput {
#define MORVANE_API_DEVICE_COUNT_FIELDS(F, E) F(int64_t, Total, .Key("total"))
  MORVANE_FIELDS(DeviceCountOutput, MORVANE_API_DEVICE_COUNT_FIELDS)
#undef MORVANE_API_DEVICE_COUNT_FIELDS
};

}  // namespace

void Overview::getStatistics(web::Context& c) const {
  StatisticsInput in;
  // Nothing is sent here before returning, so FailDecoding has to have answered the request
  // whenever it returns true.
  if (FailDecoding(c, web::HanddleJSONErr(web::BindQuery(c, in)))) return;
  auto stats = objects_.GetStatistics(in.Start, in.End, in.DeviceID);
  if (!stats) return web::Fail(c, stats.error());
  StatisticsOutput out;
  // The items are moved out to spare a copy of the list; `stats` is local and only its total is
  // read afterwards.
  out.Items = std::move(stats->items);
  out.All = stats->total;
  web::Success(c, out);
}

void Overview::getLinkStatus(web::Context& c) const {
  auto report = links_.Collect();
  if (!report) return web::Fail(c, report.error());
  web::Success(c, *report);
}

void Overview::getDevice(web::Context& c) const {
  auto total = devices_.GetDeviceCount();
  if (!total) return web::Fail(c, total.error());
  DeviceCountOutput out;
  out.Total = *total;
  web::Success(c, out);
}

// Each route's lambda holds its own shared_ptr copy, which keeps the handler object alive as long
// as the route.
void RegisterOverviewRoutes(web::RouterGroup& router, std::shared_ptr<const Overview> h,
                            const web::HandlerFunc& token) {
  router.GET("/system/statistics", token, [h](web::Context& c) { h->getStatistics(c); });
  router.GET("/system/links/status", token, [h](web::Context& c) { h->getLinkStatus(c); });
  router.GET("/system/devices", token, [h](web::Context& c) { h->getDevice(c); });
}

}  // namespace morvane::api
