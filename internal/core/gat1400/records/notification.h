// Notifications: what subscribers receive, what lower platforms send up, and the in-memory
// entries of the dispatch and forwarding queues.
//
// A notification carries at most one list member in practice; `InfoIDs` names it
// ("FaceObjectList", "DeviceList", ...). Members that hold nothing are left out of the JSON
// form; `DeviceID` (the device the data came from, set by the producer) and `SharedWith` (for
// a device deleted in the console, the upper platforms it was shared with until then) are
// never read from or written to JSON. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/device/ape.h"
#include "internal/core/gat1400/records/face.h"
#include "internal/core/gat1400/records/motor_vehicle.h"
#include "internal/core/gat1400/records/non_motor_vehicle.h"
#include "internal/core/gat1400/records/person.h"
#include "internal/core/gat1400/records/scene.h"
#include "internal/core/gat1400/records/thing.h"
#include "pkg/json/any.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One notification. `ExecuteOperation` is 1 add, 2 edit, 3 delete.
struct SubscribeNotificationObject {
#define MORVANE_SUBSCRIBE_NOTIFICATION_OBJECT_FIELDS(F, E)          \
  F(std::string, NotificationID)                                    \
  F(std::string, SubscribeID)                                       \
  F(std::string, Title)                                             \
  F(std::string, TriggerTime)                                       \
  F(std::string, InfoIDs)                                           \
  F(json::Any, CaseObjectList, .OmitEmpty())                        \
  F(json::Any, Tollgate, .OmitEmpty())                              \
  F(json::Any, Lane, .OmitEmpty())                                  \
  F(std::optional<device::APEList>, DeviceList)                     \
  F(std::optional<device::APEStatusList>, DeviceStatusList)         \
  F(json::Any, APSObjectList, .OmitEmpty())                         \
  F(json::Any, APSStatusObjectList, .OmitEmpty())                   \
  F(std::optional<PersonListInput>, PersonObjectList)               \
  F(std::optional<FaceList>, FaceObjectList)                        \
  F(std::optional<MotorVehiclesListInput>, MotorVehicleObjectList)  \
  F(std::optional<NonMotorVehiclesList>, NonMotorVehicleObjectList) \
  F(std::optional<ThingListInput>, ThingObjectList)                 \
  F(std::optional<SceneListInput>, SceneObjectList)                 \
  F(int64_t, ExecuteOperation)                                      \
  F(std::string, DeviceID, .NoJson())                               \
  F(std::optional<std::vector<std::string>>, SharedWith, .NoJson())
  MORVANE_FIELDS(SubscribeNotificationObject, MORVANE_SUBSCRIBE_NOTIFICATION_OBJECT_FIELDS)
#undef MORVANE_SUBSCRIBE_NOTIFICATION_OBJECT_FIELDS
};

using SubscribeNotificationObjects = std::vector<SubscribeNotificationObject>;

struct SubscribeNotificationListObject {
#define MORVANE_SUBSCRIBE_NOTIFICATION_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, PageRecordNum)                                     \
  F(int64_t, TotalNum)                                          \
  F(SubscribeNotificationObjects, SubscribeNotificationObject, .EmptyArray())
  MORVANE_FIELDS(SubscribeNotificationListObject, MORVANE_SUBSCRIBE_NOTIFICATION_LIST_OBJECT_FIELDS)
#undef MORVANE_SUBSCRIBE_NOTIFICATION_LIST_OBJECT_FIELDS
};

// The body of every notification post, received or sent.
struct SubscribeNotificationList {
#define MORVANE_SUBSCRIBE_NOTIFICATION_LIST_FIELDS(F, E) \
  F(gat1400::SubscribeNotificationListObject, SubscribeNotificationListObject)
  MORVANE_FIELDS(SubscribeNotificationList, MORVANE_SUBSCRIBE_NOTIFICATION_LIST_FIELDS)
#undef MORVANE_SUBSCRIBE_NOTIFICATION_LIST_FIELDS
};

// One outgoing notification for one matching subscription (in memory only): the notification,
// where to post it and the platform that owns the subscription.
struct SubscribeNotificationObjectPack {
#define MORVANE_SUBSCRIBE_NOTIFICATION_OBJECT_PACK_FIELDS(F, E) \
  E(SubscribeNotificationObject, Notification)                  \
  F(std::string, ReceiveAddr)                                   \
  F(std::string, UpID)
  MORVANE_FIELDS(SubscribeNotificationObjectPack, MORVANE_SUBSCRIBE_NOTIFICATION_OBJECT_PACK_FIELDS)
#undef MORVANE_SUBSCRIBE_NOTIFICATION_OBJECT_PACK_FIELDS
};

// An entry of the forwarding queue (in memory only): a notification received from the lower
// platform `FormID`.
struct TranspondObject {
#define MORVANE_TRANSPOND_OBJECT_FIELDS(F, E)                   \
  F(std::shared_ptr<SubscribeNotificationObject>, NotifyObject) \
  F(std::string, FormID)
  MORVANE_FIELDS(TranspondObject, MORVANE_TRANSPOND_OBJECT_FIELDS)
#undef MORVANE_TRANSPOND_OBJECT_FIELDS
};

}  // namespace morvane::gat1400
