// The upload endpoints: bind the list, hand it to the Core's upload operation with the
// request's reservation, fill in the request path and answer.
#include <memory>
#include <optional>
#include <utility>

#include "internal/api/admission.h"
#include "internal/api/collection.h"
#include "pkg/logger/logger.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"

namespace morvane::api {
namespace {

using gat1400::ResponseStatusListOutput;
using gat1400::SubscribeNotificationObject;

// Decodes the body into `list`; on failure answers the error reply and returns false.
template <class List>
bool BindList(web::Context& c, List& list) {
  if (auto text = web::HanddleJSONErr(web::BindJSON(c, list))) {
    web::Fail(c, web::ErrBadRequest.With({*text}));
    return false;
  }
  return true;
}

void AnswerStatusList(web::Context& c, ResponseStatusListOutput& out) {
  for (auto& entry : out.ResponseStatusListObject.ResponseStatusObject) entry.RequestURL = c.Path();
  web::Success(c, out);
}

// The common road of faces, persons, motor and non-motor vehicles, things and scenes. An
// upload that does not decode stores nothing: its reservation, left on the request, is given
// back when the request ends.
template <class List>
void Upload(web::Context& c, gat1400::Core& core) {
  List list;
  if (!BindList(c, list)) return;
  ResponseStatusListOutput out = core.Upload(std::move(list), GetDeviceID(c), TakeReservation(c));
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
  auto out = view_.objects().Collect(list);
  AnswerStatusList(c, out);
}

void Collection::dispositionNotifications(web::Context& c) const {
  gat1400::DispositionNotificationListInput list;
  if (!BindList(c, list)) return;
  auto out = view_.objects().DispositionNotifications(list);
  AnswerStatusList(c, out);
}

}  // namespace morvane::api
