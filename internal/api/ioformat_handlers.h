// The console's endpoints for moving device lists in and out: the CSV import with its live
// progress on an event stream, the CSV export, and the import history.
//
// An import answers at once with the URL of its progress stream ("/events?stream=<ID>") and
// runs in the background; each handled row becomes one event on that stream, whose data is
// the progress record (pkg/web/pager.h Chunk) as JSON. The console opens the stream after the
// reply; events published before it is open are lost (the run waits briefly before its first
// row). When the console leaves, its stream is removed; the run goes on and its later events
// are dropped.
//
// Thread-safety: the handler record is built once at set-up and then only read; handlers run
// on any request thread. The event server keeps its own locking.
#pragma once

#include <memory>

#include "internal/config/config.h"
#include "internal/core/ioformat/core.h"
#include "pkg/logger/logger.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"
#include "pkg/web/event_server.h"

namespace morvane::api {

// The largest upload an import accepts: the body limit of its route (413 above it).
inline constexpr size_t kMaxImportUploadBytes = 30u * 1024 * 1024;

class DeviceIO {
 public:
  DeviceIO(std::shared_ptr<ioformat::Core> core, std::shared_ptr<web::EventServer> events)
      : core_(std::move(core)), events_(std::move(events)) {}

  void importDevice(web::Context& c) const;
  void exportDevice(web::Context& c) const;
  void findHistory(web::Context& c) const;
  void getHistory(web::Context& c) const;

 private:
  const std::shared_ptr<ioformat::Core> core_;
  const std::shared_ptr<web::EventServer> events_;
};

// The event server of the import progress: a stream is removed when its client leaves; open
// streams are capped by server.http.max_event_streams (in all) and max_event_streams_per_ip
// (0 keeps the event server's defaults).
std::shared_ptr<web::EventServer> NewImportEvents(const logger::Logger& log,
                                                  const config::HTTP& http);

// GET "/events" (no check), and behind `token`: POST "/devices/import" (a body of at most
// kMaxImportUploadBytes, refused from its head by `token_gate`), GET "/devices/export",
// GET "/devices/history", GET "/devices/history/:id".
void RegisterDeviceIORoutes(web::RouterGroup& engine, std::shared_ptr<ioformat::Core> core,
                            const logger::Logger& log, const web::HandlerFunc& token,
                            const web::HeadGate& token_gate, const config::HTTP& http);

}  // namespace morvane::api
