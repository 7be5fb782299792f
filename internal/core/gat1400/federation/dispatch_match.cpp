/*
 * Answers the small questions dispatch asks about a notification: lookups by exact, case-sensitive
 * list name, a parse of the subscription's times, and edits made in place on the notification
 * passed in. A list name outside the four object lists matches no branch, so ShareObjectList then
 * leaves its target unchanged. Sharing copies pointers only, so a notification filled that way
 * needs OwnObjects before its objects are edited.
 */
#include "internal/core/gat1400/federation/dispatch_match.h"

#include <memory>
#include <utility>

#include "internal/core/gat1400/federation/list_access.h"
#include "pkg/timeutil/compact.h"

namespace morvane::gat1400 {

std::optional<std::string_view> SubscribeDetailCodes(std::string_view info_ids) {
  if (const ListKind* kind = FindListKind(info_ids)) return kind->detail_code;
  return std::nullopt;
}

TimeWindow TimeWindow::Of(const SubscribeObject& subscription) {
  return {timeutil::ParseCompactLocal(subscription.BeginTime),
          timeutil::ParseCompactLocal(subscription.EndTime)};
}

bool DetailHolds(std::string_view detail, std::string_view code) {
  while (true) {
    const size_t comma = detail.find(',');
    // Without a comma, substr(0, npos) is the whole rest, so the last piece is compared before the
    // loop ends. For "11,12" and "12": "11" differs, three characters go, "12" matches.
    if (detail.substr(0, comma) == code) return true;
    if (comma == std::string_view::npos) return false;
    detail.remove_prefix(comma + 1);
  }
}

bool IsObjectList(std::string_view info_ids) {
  return info_ids == "FaceObjectList" || info_ids == "PersonObjectList" ||
         info_ids == "MotorVehicleObjectList" || info_ids == "NonMotorVehicleObjectList";
}

void OwnObjects(SubscribeNotificationObject& n) {
  VisitObjectList(n, [](auto& objects) {
    for (auto& object : objects) {
      // Null entries stay null; other holders keep the old object.
      if (object) object = std::make_shared<std::decay_t<decltype(*object)>>(*object);
    }
  });
}

void ShareObjectList(const SubscribeNotificationObject& from, SubscribeNotificationObject& to) {
  if (from.InfoIDs == "FaceObjectList") {
    to.FaceObjectList = from.FaceObjectList;
  } else if (from.InfoIDs == "PersonObjectList") {
    to.PersonObjectList = from.PersonObjectList;
  } else if (from.InfoIDs == "MotorVehicleObjectList") {
    to.MotorVehicleObjectList = from.MotorVehicleObjectList;
  } else if (from.InfoIDs == "NonMotorVehicleObjectList") {
    to.NonMotorVehicleObjectList = from.NonMotorVehicleObjectList;
  }
}

void EmptyDevicePasswords(SubscribeNotificationObject& n) {
  if (!n.DeviceList) return;
  for (auto& ape : n.DeviceList->APEListObject.APEObject) ape.Password.clear();
}

}  // namespace morvane::gat1400
