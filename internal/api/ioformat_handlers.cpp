/*
 * Moves device lists in and out over HTTP and streams the progress of an import. An upload is
 * checked, given a random stream ID and handed to the core together with a callback that publishes
 * to that stream; the reply carries the stream's URL. Export and history requests go to the same
 * core and answer directly. One event server is shared by the import handler and the "/events"
 * route, which is how published progress reaches the listening client.
 */
#include "internal/api/ioformat_handlers.h"

#include <charconv>
#include <chrono>
#include <ctime>

#include "internal/api/device_query.h"
#include "pkg/cryptoutil/random.h"
#include "pkg/json/escape.h"
#include "pkg/json/json.h"
#include "pkg/page/filter.h"
#include "pkg/web/auth.h"
#include "pkg/web/bind.h"
#include "pkg/web/pager.h"
#include "pkg/web/reply.h"

namespace morvane::api {
namespace {

constexpr size_t kStreamIDLength = 16;

// The file name's extension: from the last "." after the last "/", the dot included.
std::string_view Extension(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "v1.2/list" has its dot at 2 and its slash at
  // 4, so the result is empty.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  return name.substr(dot);
}

// "device_2006-01-02.csv" with today's local date.
std::string ExportFileName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  // The result is the whole Content-Disposition value, not just the name, so the caller sets it as
  // the header unchanged.
  return fmt::format("attachment;filename=device_{}.{}", date, "csv");
}

// Publishes each row's progress on the import's stream, and keeps that stream reserved for
// the console as long as the run keeps the function: until the run ends.
ioformat::ProgressFunc PublishProgress(std::shared_ptr<web::EventServer> events,
                                       std::string stream) {
  // Reserved before `events` and `stream` are moved into the lambda below. Holding it by
  // shared_ptr lets copies of the function share one reservation, which ends with the last copy.
  std::shared_ptr<const web::EventServer::Reservation> reserved = events->Reserve(stream);
  return [events = std::move(events), stream = std::move(stream), reserved = std::move(reserved)](
             int64_t total, int64_t current, int64_t success, int64_t failure,
             const std::string& err) {
    const page::Chunk chunk{total, current, success, failure, err};
    events->Publish(stream, chunk.ToJSON());
  };
}

}  // namespace

void DeviceIO::importDevice(web::Context& c) const {
  auto file = c.FormFile("file");
  if (!file) {
    return web::Fail(c, web::ErrBadRequest.Withf("header, err[{}] := c.FormFile(\"file\")",
                                                 file.error().text()));
  }
  const std::string_view ext = Extension(file->filename);
  // The match is exact and case-sensitive: "list.CSV" is refused, as is a name without an
  // extension.
  if (ext != ".csv") {
    return web::Fail(
        c, web::ErrBadRequest.Msg("文件格式不正确").Withf("当前仅支持 csv 格式,ext[{}]", ext));
  }
  const std::string stream = cryptoutil::GenerateRandomString(kStreamIDLength);
  // The callback is built before StartImport is entered, so the stream is already reserved when
  // the run begins.
  auto started =
      core_->StartImport(file->data, web::GetUsername(c), PublishProgress(events_, stream));
  if (!started) return web::Fail(c, started.error());
  std::string reply = "{\"url\":";
  json::AppendString(reply, fmt::format("/events?stream={}", stream));
  reply.push_back('}');
  web::Success(c, web::RawJSON{std::move(reply)});
}

void DeviceIO::exportDevice(web::Context& c) const {
  auto in = BindFindInput(c);
  if (!in) return web::Fail(c, web::ErrBadRequest.With({in.error().text()}));
  auto file = core_->ExportDevices(std::move(*in));
  if (!file) return web::Fail(c, file.error());
  // Set only once the export has succeeded, so that an error reply is not offered as a CSV
  // download.
  c.Header("Content-Disposition", ExportFileName());
  c.Data(200, "text/csv; charset=gbk", std::move(*file));
}

void DeviceIO::findHistory(web::Context& c) const {
  auto pager = web::BindPagerFilter(c);
  if (!pager) {
    return web::Fail(c, web::ErrBadRequest.With(
                            {pager.error().text(),
                             fmt::format("请检查请求类型 {}", c.GetHeader("content-type"))}));
  }
  const std::string type = c.Query("type");
  if (type != ioformat::kTypeApe)
    return web::Fail(c, web::ErrBadRequest.With({"type", "必须是 ape"}));
  const int64_t size = page::Limit(pager->Size);
  // The offset is computed from the limited size, not the requested one, so that consecutive pages
  // neither overlap nor leave gaps.
  auto page = core_->FindHistory(type, size, page::Offset(pager->Page, size));
  if (!page) return web::Fail(c, page.error());
  web::SuccessPage(c, page->total, page->items);
}

void DeviceIO::getHistory(web::Context& c) const {
  const std::string text = c.Param("id");
  int64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Text that is not wholly a number, such as "12x", and a number too large for int64_t both
  // become 0, and the lookup decides the answer. A leading minus is parsed, so "-5" is looked up
  // as -5.
  if (ec != std::errc() || end != text.data() + text.size()) id = 0;
  auto record = core_->GetHistory(id);
  if (!record) return web::Fail(c, record.error());
  web::Success(c, web::RawJSON{json::Encode(*record)});
}

std::shared_ptr<web::EventServer> NewImportEvents(const logger::Logger& log,
                                                  const config::HTTP& http) {
  web::EventServer::Options options;
  // The sign is tested before the cast, since a negative limit would turn into a huge size_t. Zero
  // and negative values keep the default.
  if (http.max_event_streams > 0) options.max_streams = static_cast<size_t>(http.max_event_streams);
  if (http.max_event_streams_per_ip > 0) {
    options.max_streams_per_address = static_cast<size_t>(http.max_event_streams_per_ip);
  }
  options.on_unsubscribe = [log](web::EventServer& server, const std::string& stream) {
    log.Debug("OnUnsubscribe", {{"stream_id", stream}});
    server.RemoveStream(stream);
  };
  return std::make_shared<web::EventServer>(std::move(options));
}

void RegisterDeviceIORoutes(web::RouterGroup& engine, std::shared_ptr<ioformat::Core> core,
                            const logger::Logger& log, const web::HandlerFunc& token,
                            const web::HeadGate& token_gate, const config::HTTP& http) {
  auto events = NewImportEvents(log, http);
  auto h = std::make_shared<const DeviceIO>(std::move(core), events);
  engine.GET("/events", [events](web::Context& c) { events->Serve(c); });
  engine.POST("/devices/import", token, [h](web::Context& c) { h->importDevice(c); });
  // The limit is tied to the route by method and path, so a change to the import path must be made
  // here too.
  engine.LimitBody("POST", "/devices/import", {kMaxImportUploadBytes, token_gate});
  engine.GET("/devices/export", token, [h](web::Context& c) { h->exportDevice(c); });
  engine.GET("/devices/history", token, [h](web::Context& c) { h->findHistory(c); });
  engine.GET("/devices/history/:id", token, [h](web::Context& c) { h->getHistory(c); });
}

}  // namespace morvane::api
