// The upload endpoints: bind the list, take it in through the Core, fill in the request path,
// queue the list for subscribers and count the upload.
#include <memory>
#include <optional>
#include <utility>

#include "internal/api/admission.h"
#include "internal/api/collection.h"
#include "internal/api/router.h"
#include "pkg/logger/logger.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"

namespace morvane::api {
namespace {

using gat1400::ResponseStatusListOutput;
using gat1400::SubscribeNotificationObject;

// Where an uploaded list goes on the notification, and under which name.
template <class List>
using NotifyMember = std::optional<List> SubscribeNotificationObject::*;

// Decodes the body into `list`; on failure answers the error reply and returns false.
template <class List>
bool BindList(web::Context& c, List& list) {
  if (auto text = web::HanddleJSONErr(web::BindJSON(c, list))) {
    web::Fail(c, web::ErrBadRequest.With({*text}));
    return false;
  }
  return true;
}

void FillRequestURL(const web::Context& c, ResponseStatusListOutput& out) {
  for (auto& entry : out.ResponseStatusListObject.ResponseStatusObject) entry.RequestURL = c.Path();
}

void AnswerStatusList(web::Context& c, ResponseStatusListOutput& out) {
  FillRequestURL(c, out);
  web::Success(c, out);
}

// Hands the list to the publishing workers, waiting while the queue is full.
template <class List>
void Notify(gat1400::Core& core, List list, NotifyMember<List> member, const char* info_ids,
            std::string device_id) {
  auto message = std::make_shared<SubscribeNotificationObject>();
  (*message).*member = std::move(list);
  message->InfoIDs = info_ids;
  message->ExecuteOperation = 1;
  message->DeviceID = std::move(device_id);
  if (!core.Notify.Push(std::move(message))) {
    logger::Default().Warn("notification dropped: queue closed", {{"InfoIDs", info_ids}});
  }
}

// The common road of faces, persons, motor and non-motor vehicles, things and scenes.
template <class List, class Collect>
void Upload(web::Context& c, gat1400::Core& core, NotifyMember<List> member, const char* info_ids,
            bool counted, Collect&& collect) {
  List list;
  if (!BindList(c, list)) return;
  std::string device_id = GetDeviceID(c);
  ResponseStatusListOutput out = collect(list, device_id);
  FillRequestURL(c, out);
  Notify(core, std::move(list), member, info_ids, std::move(device_id));
  if (counted) AddCollectCount(c, core);
  web::Success(c, out);
}

}  // namespace

void Collection::faces(web::Context& c) const {
  auto& core = *uc.GAT1400;
  Upload<gat1400::FaceList>(c, core, &SubscribeNotificationObject::FaceObjectList, "FaceObjectList",
                            true, [&](auto& list, const std::string& id) {
                              return core.CollectFaces(list, id, uc.Cfg.gat1400);
                            });
}

void Collection::persons(web::Context& c) const {
  auto& core = *uc.GAT1400;
  Upload<gat1400::PersonListInput>(c, core, &SubscribeNotificationObject::PersonObjectList,
                                   "PersonObjectList", true,
                                   [&](auto& list, const std::string& id) {
                                     return core.CollectPersons(list, id, uc.Cfg.gat1400);
                                   });
}

void Collection::motorVehicles(web::Context& c) const {
  auto& core = *uc.GAT1400;
  Upload<gat1400::MotorVehiclesListInput>(
      c, core, &SubscribeNotificationObject::MotorVehicleObjectList, "MotorVehicleObjectList", true,
      [&](auto& list, const std::string& id) {
        return core.CollectMotorVehicle(list, id, uc.Cfg.gat1400);
      });
}

void Collection::nonMotorVehicles(web::Context& c) const {
  auto& core = *uc.GAT1400;
  Upload<gat1400::NonMotorVehiclesList>(
      c, core, &SubscribeNotificationObject::NonMotorVehicleObjectList, "NonMotorVehicleObjectList",
      true, [&](auto& list, const std::string& id) {
        return core.CollectNonMotorVehicle(list, id, uc.Cfg.gat1400);
      });
}

void Collection::addThings(web::Context& c) const {
  auto& core = *uc.GAT1400;
  Upload<gat1400::ThingListInput>(
      c, core, &SubscribeNotificationObject::ThingObjectList, "ThingObjectList", false,
      [&](auto& list, const std::string& id) { return core.CollectThing(list, id); });
}

void Collection::scenes(web::Context& c) const {
  auto& core = *uc.GAT1400;
  Upload<gat1400::SceneListInput>(c, core, &SubscribeNotificationObject::SceneObjectList,
                                  "SceneObjectList", false, [&](auto& list, const std::string& id) {
                                    return gat1400::StatusList(core.CollectScenes(list, id));
                                  });
}

void Collection::dispositions(web::Context& c) const {
  gat1400::DispositionList list;
  if (!BindList(c, list)) return;
  auto out = uc.GAT1400->Dispositions(list);
  AnswerStatusList(c, out);
}

void Collection::dispositionNotifications(web::Context& c) const {
  gat1400::DispositionNotificationListInput list;
  if (!BindList(c, list)) return;
  auto out = uc.GAT1400->DispositionNotifications(list);
  AnswerStatusList(c, out);
}

}  // namespace morvane::api
