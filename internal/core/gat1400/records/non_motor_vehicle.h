// Non-motor vehicles: the analysis object and its list wrappers. Lists share the objects.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One non-motor vehicle found in an image. Every field is always written.
struct NonMotorVehicleObject {
#define MORVANE_NON_MOTOR_VEHICLE_OBJECT_FIELDS(F, E) \
  F(std::string, NonMotorVehicleID)                   \
  F(int64_t, InfoKind)                                \
  F(std::string, SourceID)                            \
  F(std::string, DeviceID)                            \
  F(int64_t, LeftTopX)                                \
  F(int64_t, LeftTopY)                                \
  F(int64_t, RightBtmX)                               \
  F(int64_t, RightBtmY)                               \
  F(std::string, MarkTime)                            \
  F(std::string, AppearTime)                          \
  F(std::string, DisappearTime)                       \
  F(std::string, HasPlate)                            \
  F(std::string, PlateClass)                          \
  F(std::string, PlateNo)                             \
  F(std::string, PlateNoAttach)                       \
  F(std::string, PlateDescribe)                       \
  F(std::string, IsDecked)                            \
  F(std::string, IsAltered)                           \
  F(std::string, IsCovered)                           \
  F(double, Speed)                                    \
  F(std::string, Direction)                           \
  F(std::string, DrivingStatusCode)                   \
  F(int64_t, UsingPropertiesCode)                     \
  F(std::string, VehicleBrand)                        \
  F(std::string, VehicleType)                         \
  F(int64_t, VehicleLength)                           \
  F(int64_t, VehicleWidth)                            \
  F(int64_t, VehicleHeight)                           \
  F(std::string, VehicleColor)                        \
  F(std::string, VehicleHood)                         \
  F(std::string, VehicleTrunk)                        \
  F(std::string, VehicleWheel)                        \
  F(std::string, WheelPrintedPattern)                 \
  F(std::string, VehicleWindow)                       \
  F(std::string, VehicleRoof)                         \
  F(std::string, VehicleDoor)                         \
  F(std::string, SideOfVehicle)                       \
  F(std::string, CarOfVehicle)                        \
  F(std::string, RearviewMirror)                      \
  F(std::string, VehicleChassis)                      \
  F(std::string, VehicleShielding)                    \
  F(int64_t, FilmColor)                               \
  F(int64_t, IsModified)                              \
  F(SubImageInfoList, SubImageList)
  MORVANE_FIELDS(NonMotorVehicleObject, MORVANE_NON_MOTOR_VEHICLE_OBJECT_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLE_OBJECT_FIELDS
};
static_assert(meta::EntryCount<NonMotorVehicleObject>() == 44);

using NonMotorVehicleObjects = std::vector<std::shared_ptr<NonMotorVehicleObject>>;

struct NonMotorVehicleListObject {
#define MORVANE_NON_MOTOR_VEHICLE_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, TotalNum)                                     \
  F(NonMotorVehicleObjects, NonMotorVehicleObject, .EmptyArray())
  MORVANE_FIELDS(NonMotorVehicleListObject, MORVANE_NON_MOTOR_VEHICLE_LIST_OBJECT_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLE_LIST_OBJECT_FIELDS
};

struct NonMotorVehiclesList {
#define MORVANE_NON_MOTOR_VEHICLES_LIST_FIELDS(F, E) \
  F(gat1400::NonMotorVehicleListObject, NonMotorVehicleListObject)
  MORVANE_FIELDS(NonMotorVehiclesList, MORVANE_NON_MOTOR_VEHICLES_LIST_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLES_LIST_FIELDS
};

}  // namespace morvane::gat1400
