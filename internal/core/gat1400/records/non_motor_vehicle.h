// Non-motor vehicles: the analysis object and its list wrappers. Lists share the objects.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/field_blocks.h"
#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One non-motor vehicle found in an image. Every field is always written.
struct NonMotorVehicleObject {
// Without a kMorvaneRecord member the record keeps the default options, hence empty fields are
// written, unlike those of MotorVehicleObject. The plate and body runs come from the same blocks
// as the motor vehicle's, so a change to either block alters both records.
#define MORVANE_NON_MOTOR_VEHICLE_OBJECT_FIELDS(F, E) \
  MORVANE_GAT1400_OBJECT_HEAD(F, NonMotorVehicleID)   \
  F(std::string, DeviceID)                            \
  MORVANE_GAT1400_OBJECT_BOX(F)                       \
  F(std::string, MarkTime)                            \
  F(std::string, AppearTime)                          \
  F(std::string, DisappearTime)                       \
  F(std::string, HasPlate)                            \
  F(std::string, PlateClass)                          \
  MORVANE_GAT1400_VEHICLE_PLATE(F)                    \
  F(double, Speed)                                    \
  F(std::string, Direction)                           \
  F(std::string, DrivingStatusCode)                   \
  F(int64_t, UsingPropertiesCode)                     \
  F(std::string, VehicleBrand)                        \
  F(std::string, VehicleType)                         \
  MORVANE_GAT1400_VEHICLE_BODY(F)                     \
  F(SubImageInfoList, SubImageList)
  MORVANE_FIELDS(NonMotorVehicleObject, MORVANE_NON_MOTOR_VEHICLE_OBJECT_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLE_OBJECT_FIELDS
};
// Head 3, box 4, plate 6 and body 18 give 31, plus 13 entries of its own. Against the motor
// vehicle's 53, it lacks 11 fields, such as `LaneNo` and `TollgateID`, and adds `Direction` and
// `VehicleType`: 53 - 11 + 2 = 44.
static_assert(meta::EntryCount<NonMotorVehicleObject>() == 44);

using NonMotorVehicleObjects = std::vector<std::shared_ptr<NonMotorVehicleObject>>;

struct NonMotorVehicleListObject {
// The array member takes the name of the element type, as the wire key requires; the
// NonMotorVehicleObjects alias lets the field's type be given without using that name inside the
// struct.
#define MORVANE_NON_MOTOR_VEHICLE_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, TotalNum)                                     \
  F(NonMotorVehicleObjects, NonMotorVehicleObject, .EmptyArray())
  MORVANE_FIELDS(NonMotorVehicleListObject, MORVANE_NON_MOTOR_VEHICLE_LIST_OBJECT_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLE_LIST_OBJECT_FIELDS
};

// The outer wrapper adds one level, giving {"NonMotorVehicleListObject": {"TotalNum": ...,
// "NonMotorVehicleObject": [...]}}. Notifications carry this whole wrapper as their optional
// `NonMotorVehicleObjectList`.
struct NonMotorVehiclesList {
#define MORVANE_NON_MOTOR_VEHICLES_LIST_FIELDS(F, E) \
  F(gat1400::NonMotorVehicleListObject, NonMotorVehicleListObject)
  MORVANE_FIELDS(NonMotorVehiclesList, MORVANE_NON_MOTOR_VEHICLES_LIST_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLES_LIST_FIELDS
};

}  // namespace morvane::gat1400
