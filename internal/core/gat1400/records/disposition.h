// Dispositions (watch-list orders), their lists, and the alarms they raise.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/image.h"
#include "internal/core/gat1400/records/motor_vehicle.h"
#include "internal/core/gat1400/records/person.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One disposition (watch-list order). Every field is always written.
struct DispositionObject {
#define MORVANE_DISPOSITION_OBJECT_FIELDS(F, E) \
  F(std::string, DispositionID)                 \
  F(std::string, Title)                         \
  F(std::string, DispositionCategory)           \
  F(std::string, TargetFeature)                 \
  F(std::string, TargetImageURI)                \
  F(int64_t, PriorityLevel)                     \
  F(std::string, ApplicantName)                 \
  F(std::string, ApplicantInfo)                 \
  F(std::string, ApplicantOrg)                  \
  F(std::string, BeginTime)                     \
  F(std::string, EndTime)                       \
  F(int64_t, OperateType)                       \
  F(int64_t, DispositionStatus)                 \
  F(std::string, DispositionRange)              \
  F(std::string, TollgateList)                  \
  F(std::string, DispositionArea)               \
  F(std::string, ReceiveAddr)                   \
  F(std::string, ReceiveMobile)                 \
  F(std::string, Reason)                        \
  F(std::string, DispositionRemoveOrg)          \
  F(std::string, DispositionRemovePerson)       \
  F(std::string, DispositionRemoveTime)         \
  F(std::string, DispositionRemoveReason)       \
  F(DispositionSubImageList, SubImageList)
  MORVANE_FIELDS(DispositionObject, MORVANE_DISPOSITION_OBJECT_FIELDS)
#undef MORVANE_DISPOSITION_OBJECT_FIELDS
};
static_assert(meta::EntryCount<DispositionObject>() == 24);

using DispositionObjects = std::vector<DispositionObject>;

struct DispositionListObject {
#define MORVANE_DISPOSITION_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, TotalNum)                               \
  F(DispositionObjects, DispositionObject, .EmptyArray())
  MORVANE_FIELDS(DispositionListObject, MORVANE_DISPOSITION_LIST_OBJECT_FIELDS)
#undef MORVANE_DISPOSITION_LIST_OBJECT_FIELDS
};

// The body of disposition posts.
struct DispositionList {
#define MORVANE_DISPOSITION_LIST_FIELDS(F, E) \
  F(gat1400::DispositionListObject, DispositionListObject)
  MORVANE_FIELDS(DispositionList, MORVANE_DISPOSITION_LIST_FIELDS)
#undef MORVANE_DISPOSITION_LIST_FIELDS
};

// The names that persons and motor vehicles both carry. In a disposition alarm they would
// collide, so the alarm neither reads nor writes them (nor, therefore, stores them).
inline constexpr std::string_view kAlarmSharedKeys =
    "InfoKind,SourceID,DeviceID,LeftTopX,LeftTopY,RightBtmX,RightBtmY,SubImageList";

// A disposition alarm: its own five fields, then every field of the person and then of the
// motor vehicle that matched, flattened into one JSON object without the shared names. The
// person fields are always written; the vehicle fields keep the vehicle's rule and are left
// out when empty.
struct DispositionNotificationObject {
#define MORVANE_DISPOSITION_NOTIFICATION_OBJECT_FIELDS(F, E) \
  F(std::string, NotificationID)                             \
  F(std::string, DispositionID)                              \
  F(std::string, Title)                                      \
  F(std::string, TriggerTime)                                \
  F(std::string, CntObjectID)                                \
  E(PersonObject, Person, .Exclude(kAlarmSharedKeys))        \
  E(MotorVehicleObject, Vehicle, .Exclude(kAlarmSharedKeys))
  MORVANE_FIELDS(DispositionNotificationObject, MORVANE_DISPOSITION_NOTIFICATION_OBJECT_FIELDS)
#undef MORVANE_DISPOSITION_NOTIFICATION_OBJECT_FIELDS
};

using DispositionNotificationObjects = std::vector<DispositionNotificationObject>;

struct DispositionNotificationListObject {
#define MORVANE_DISPOSITION_NOTIFICATION_LIST_OBJECT_FIELDS(F, E) \
  F(DispositionNotificationObjects, DispositionNotificationObject, .EmptyArray())
  MORVANE_FIELDS(DispositionNotificationListObject,
                 MORVANE_DISPOSITION_NOTIFICATION_LIST_OBJECT_FIELDS)
#undef MORVANE_DISPOSITION_NOTIFICATION_LIST_OBJECT_FIELDS
};

// The body of alarm posts.
struct DispositionNotificationListInput {
#define MORVANE_DISPOSITION_NOTIFICATION_LIST_INPUT_FIELDS(F, E) \
  F(gat1400::DispositionNotificationListObject, DispositionNotificationListObject)
  MORVANE_FIELDS(DispositionNotificationListInput,
                 MORVANE_DISPOSITION_NOTIFICATION_LIST_INPUT_FIELDS)
#undef MORVANE_DISPOSITION_NOTIFICATION_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
