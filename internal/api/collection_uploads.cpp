// The upload endpoints: bind the list, hand it to the Core's upload operation with the
// request's reservation, fill in the request path and answer.
#include <memory>
#include <optional>
#include <utility>

#include "internal/api/admission.h"
#include "internal/api/collection.h"
#include "internal/api/object_ids.h"
#include "pkg/logger/logger.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"

namespace morvane::api {
namespace {

using gat1400::ResponseStatusListOutput;
using gat1400::SubscribeNotificationObject;

// Decodes the body into `list`; on failure answers the error reply and returns false. Cameras'
// quirks ("" for an unknown number, flags for numbers, flags and numbers for text) are read,
// not refused. The refusal's message carries the decoding text, which names the field, so a
// camera's maker can see what to change also when replies carry no details.
template <class List>
bool BindList(web::Context& c, List& list) {
  if (auto text = web::HanddleJSONErr(web::BindJSON(c, list, {.lenient_scalars = true}))) {
    // The allowance comes back before the refusal goes out: a client may send its next
    // upload as soon as it reads this reply, before the request's context is gone.
    TakeReservation(c).GiveBack();
    web::Fail(c, web::ErrBadRequest.Msg(web::ErrBadRequest.Message() + "：" + *text));
    return false;
  }
  return true;
}

void AnswerStatusList(web::Context& c, ResponseStatusListOutput& out) {
  for (auto& entry : out.ResponseStatusListObject.ResponseStatusObject) entry.RequestURL = c.Path();
  web::Success(c, out);
}

// The objects of each uploaded list, and the ID of each kind of object.
auto& ObjectsOf(gat1400::FaceList& l) { return l.FaceListObject.FaceObject; }
auto& ObjectsOf(gat1400::PersonListInput& l) { return l.PersonListObject.PersonObject; }
auto& ObjectsOf(gat1400::MotorVehiclesListInput& l) {
  return l.MotorVehicleListObject.MotorVehicleObject;
}
auto& ObjectsOf(gat1400::NonMotorVehiclesList& l) {
  return l.NonMotorVehicleListObject.NonMotorVehicleObject;
}
auto& ObjectsOf(gat1400::ThingListInput& l) { return l.ThingListObject.ThingObject; }
auto& ObjectsOf(gat1400::SceneListInput& l) { return l.SceneListObject.SceneObject; }
const std::string& ObjectID(const gat1400::FaceObject& o) { return o.FaceID; }
const std::string& ObjectID(const gat1400::PersonObject& o) { return o.PersonID; }
const std::string& ObjectID(const gat1400::MotorVehicleObject& o) { return o.MotorVehicleID; }
const std::string& ObjectID(const gat1400::NonMotorVehicleObject& o) { return o.NonMotorVehicleID; }
const std::string& ObjectID(const gat1400::ThingObject& o) { return o.ThingID; }
const std::string& ObjectID(const gat1400::SceneObject& o) { return o.SceneID; }

// The common road of faces, persons, motor and non-motor vehicles, things and scenes. An
// upload that does not decode stores nothing: its reservation is given back before the
// refusal is sent. Objects whose ID cannot name a stored object are refused each
// on its own entry; the rest go on.
template <class List>
void Upload(web::Context& c, gat1400::Core& core) {
  List list;
  if (!BindList(c, list)) return;
  auto refused = TakeOutInvalidIDs(
      ObjectsOf(list), [](const auto& o) -> const std::string& { return ObjectID(o); }, core.Now());
  ResponseStatusListOutput out =
      core.Upload(std::move(list), AdmittedSender(c), TakeReservation(c));
  auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  entries = MergeEntries(std::move(entries), std::move(refused));
  AnswerStatusList(c, out);
}

}  // namespace

void Collection::faces(web::Context& c) const { Upload<gat1400::FaceList>(c, view_); }

void Collection::persons(web::Context& c) const { Upload<gat1400::PersonListInput>(c, view_); }

void Collection::motorVehicles(web::Context& c) const {
  Upload<gat1400::MotorVehiclesListInput>(c, view_);
}

void Collection::nonMotorVehicles(web::Context& c) const {
  Upload<gat1400::NonMotorVehiclesList>(c, view_);
}

void Collection::addThings(web::Context& c) const { Upload<gat1400::ThingListInput>(c, view_); }

void Collection::scenes(web::Context& c) const { Upload<gat1400::SceneListInput>(c, view_); }

void Collection::dispositions(web::Context& c) const {
  gat1400::DispositionList list;
  if (!BindList(c, list)) return;
  auto out = view_.objects().Collect(list, AdmittedSender(c));
  AnswerStatusList(c, out);
}

void Collection::dispositionNotifications(web::Context& c) const {
  gat1400::DispositionNotificationListInput list;
  if (!BindList(c, list)) return;
  auto out = view_.objects().DispositionNotifications(list, AdmittedSender(c));
  AnswerStatusList(c, out);
}

}  // namespace morvane::api
