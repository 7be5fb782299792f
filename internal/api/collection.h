// The view library's object endpoints under "/VIID" and the image route.
//
//   POST   /Faces /Persons /MotorVehicles /NonMotorVehicles /Things /Scenes /Dispositions
//          (registered sender, daily cap)            body: the upload list -> status list
//   POST   /DispositionNotifications (token, or a registered sender) -> status list
//   GET    /Faces /Persons /MotorVehicles /NonMotorVehicles (token) -> one page of objects
//   GET    /Tollgates (token, or a linked upper platform) -> one page of tollgates
//   DELETE /Faces /Persons /MotorVehicles /NonMotorVehicles (token) ?IDList=a,b -> status list
//   DELETE /Faces/:id ... (token) -> one status
//   DELETE /DispositionNotifications (token) form field IDList -> status list
//   GET    <image folder>/*path?w=&h= -> the stored bytes, or a resized JPEG
//
// The image route needs no token, so it keeps its own limits: a stored file is streamed from
// disk in chunks, and each client address may have at most a few downloads under way (429
// beyond); resizes wait for one of kMaxConcurrentResizes slots in a queue of their own, with
// kWaitingResizesPerSlot places per slot (503 with Retry-After when full), never on a request
// worker.
//
// Each handler binds the request, calls one operation of the view-library Core and answers
// with the standard's status records. Uploads hand their list to the Core's `Notify` queue
// and, for faces, persons and both vehicle kinds, add one to the sender's count of the day.
//
// Thread-safety: the handler record is read-only after construction and shared by every
// request thread; the Core keeps its own locking.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/api/resize_queue.h"
#include "internal/core/gat1400/core.h"
#include "pkg/logger/logger.h"
#include "pkg/server/address_slots.h"
#include "pkg/web/context.h"
#include "pkg/web/engine.h"

namespace morvane::api {

// The guards the route table puts in front of the object routes.
struct CollectionGuards {
  web::HandlerFunc token;                   // the console's bearer token
  web::HandlerFunc check_register;          // a registered device or lower platform
  web::HandlerFunc admit_upload;            // the sender's daily cap, counting the upload
  web::HandlerFunc check_limit;             // the sender's daily cap, counting nothing
  web::HandlerFunc check_login_or_cascade;  // the console's token or a linked upper platform
};

// Image downloads (of stored files as they are) under way at once per client address, unless
// the configuration says otherwise: a browser opens at most 6 connections to a host, and a
// platform fetching the pictures of its notifications a few more.
inline constexpr size_t kDefaultImageDownloadsPerAddress = 32;
// Resizes that wait per running one.
inline constexpr size_t kWaitingResizesPerSlot = 4;

class Collection {
 public:
  // `prefix_dir`: the image folder (gat1400.prefix_dir) that the image route serves;
  // `downloads_per_address`: the cap on one client address's downloads under way (0 keeps
  // kDefaultImageDownloadsPerAddress).
  Collection(gat1400::Core& view, std::string prefix_dir, logger::Logger log,
             size_t downloads_per_address = 0);

  // Uploads.
  void faces(web::Context& c) const;
  void persons(web::Context& c) const;
  void motorVehicles(web::Context& c) const;
  void nonMotorVehicles(web::Context& c) const;
  void addThings(web::Context& c) const;
  void scenes(web::Context& c) const;
  void dispositions(web::Context& c) const;
  void dispositionNotifications(web::Context& c) const;

  // Queries.
  void findFaces(web::Context& c) const;
  void findPersons(web::Context& c) const;
  void findMotorVehicles(web::Context& c) const;
  void findNonMotorVehicles(web::Context& c) const;
  void findTollgates(web::Context& c) const;

  // Deletions.
  void delFaces(web::Context& c) const;
  void delPersons(web::Context& c) const;
  void delMotorVehicles(web::Context& c) const;
  void delNonMotorVehicles(web::Context& c) const;
  void delDispositionNotifications(web::Context& c) const;
  void delFace(web::Context& c) const;
  void delPerson(web::Context& c) const;
  void delMotorVehicle(web::Context& c) const;
  void delNonMotorVehicle(web::Context& c) const;

  // The stored image below the image folder; resized to JPEG when "w" or "h" is above 0.
  void imgFormat(web::Context& c) const;

 private:
  // Streams the stored file; 429 when the client's address has its downloads under way.
  void Download(web::Context& c, const std::string& path) const;
  // Hands the resize to the queue; 503 when every waiting place is taken.
  void QueueResize(web::Context& c, std::string path, int width, int height) const;
  // Runs on a resize thread: reads the file, resizes it and sends the reply.
  void Resize(ResizeJob& job) const;

  gat1400::Core& view_;
  const std::string prefix_dir_;
  const logger::Logger log_;
  const std::shared_ptr<server::AddressSlots> downloads_;
  // Last, so that its threads stop before the members they use go.
  const std::unique_ptr<ResizeQueue> resizes_;
};

// IDs separated by commas, empty pieces and blanks kept: "" gives one empty ID.
std::vector<std::string> SplitIDList(std::string_view list);

// Lets a request pass with the console's bearer token (when "Authorization" names the Bearer
// scheme) or, without one, as a registered device or lower platform.
web::HandlerFunc TokenOrRegistered(web::HandlerFunc token, web::HandlerFunc check_register);

// The route of the image folder: gat1400.prefix_dir made absolute below "/" and cleaned,
// followed by "/*path" ("./data/images" gives "/data/images/*path").
std::string ImageRoute(std::string_view prefix_dir);

// The object routes in `viid` (the "/VIID" group) in the route table's order, and the image
// route of `prefix_dir` on `router` (an absolute folder also under its path with a doubled
// leading slash, the form its image URLs take). The routes keep `h`.
void RegisterObjectRoutes(web::RouterGroup& viid, std::shared_ptr<const Collection> h,
                          const CollectionGuards& g);
void RegisterImageRoute(web::RouterGroup& router, std::shared_ptr<const Collection> h,
                        std::string_view prefix_dir);

}  // namespace morvane::api
