// The matching rules of notification dispatch that depend only on the notification and the
// subscription: which detail code a list needs, the subscription's time window and its detail
// list, and the object lists whose images and device IDs dispatch rewrites. Who may receive a
// list is decided in list_access.h.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/subscribe.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {

// The subscription-detail code a subscription must name to receive the list `info_ids`
// ("FaceObjectList" -> "12"), or nullopt for a list that no subscription receives.
std::optional<std::string_view> SubscribeDetailCodes(std::string_view info_ids);

// A subscription's time window, read once from its BeginTime and EndTime (14-digit local
// times, both included). A BeginTime that does not parse sets no lower bound; an EndTime that
// does not parse is the earliest time there is, so such a subscription never matches.
struct TimeWindow {
  std::optional<timeutil::SystemTime> begin;  // nullopt: no lower bound
  std::optional<timeutil::SystemTime> end;    // nullopt: the window is empty

  static TimeWindow Of(const SubscribeObject& subscription);
  // True when `now` lies in the window.
  bool Holds(timeutil::SystemTime now) const {
    return end && now <= *end && (!begin || now >= *begin);
  }
};

// True when one of the comma-separated pieces of `detail` equals `code` exactly (no blanks
// are trimmed: "12, 13" holds "12" but not "13").
bool DetailHolds(std::string_view detail, std::string_view code);

// True for the four lists whose objects carry images of their own: faces, persons, motor and
// non-motor vehicles.
bool IsObjectList(std::string_view info_ids);

// Calls visit(objects) with the object vector of the list named by `n.InfoIDs`, when it is one
// of the four object lists and is present.
template <class Visit>
void VisitObjectList(SubscribeNotificationObject& n, Visit&& visit) {
  if (n.InfoIDs == "FaceObjectList" && n.FaceObjectList) {
    visit(n.FaceObjectList->FaceListObject.FaceObject);
  } else if (n.InfoIDs == "PersonObjectList" && n.PersonObjectList) {
    visit(n.PersonObjectList->PersonListObject.PersonObject);
  } else if (n.InfoIDs == "MotorVehicleObjectList" && n.MotorVehicleObjectList) {
    visit(n.MotorVehicleObjectList->MotorVehicleListObject.MotorVehicleObject);
  } else if (n.InfoIDs == "NonMotorVehicleObjectList" && n.NonMotorVehicleObjectList) {
    visit(n.NonMotorVehicleObjectList->NonMotorVehicleListObject.NonMotorVehicleObject);
  }
}

// Calls visit(image) for every image of every thing or scene of the notification's list, when
// InfoIDs names one of these two lists. Their lists hold the objects themselves, so every copy
// of a notification has images of its own.
template <class Visit>
void VisitInPlaceImages(SubscribeNotificationObject& n, Visit&& visit) {
  auto each = [&](auto& objects) {
    for (auto& object : objects) {
      for (auto& image : object.SubImageList.SubImageInfoObject) visit(image);
    }
  };
  if (n.InfoIDs == "ThingObjectList" && n.ThingObjectList) {
    each(n.ThingObjectList->ThingListObject.ThingObject);
  } else if (n.InfoIDs == "SceneObjectList" && n.SceneObjectList) {
    each(n.SceneObjectList->SceneListObject.SceneObject);
  }
}

// Calls visit(image) for every image of every object of the six lists whose objects carry
// images (VisitObjectList's four, things and scenes). The objects of the four are shared by
// the copies of a notification: a caller that changes images owns them (OwnObjects).
template <class Visit>
void VisitImages(SubscribeNotificationObject& n, Visit&& visit) {
  VisitObjectList(n, [&](auto& objects) {
    for (auto& object : objects) {
      if (!object) continue;
      for (auto& image : object->SubImageList.SubImageInfoObject) visit(image);
    }
  });
  VisitInPlaceImages(n, visit);
}

// Gives the notification's object list objects of its own: lists share their objects with
// every copy of the notification, so a copy clones them before changing any.
void OwnObjects(SubscribeNotificationObject& n);

// Sets the list of `to` named by `from.InfoIDs` (one of the four object lists) to that of
// `from`; the objects are shared, not copied.
void ShareObjectList(const SubscribeNotificationObject& from, SubscribeNotificationObject& to);

// Empties the password of every device in the notification's device list: device passwords
// never leave the server, whoever sent the list.
void EmptyDevicePasswords(SubscribeNotificationObject& n);

}  // namespace morvane::gat1400
