// Motor vehicles: the analysis object and its list wrappers. Lists share the objects.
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

// One motor vehicle found in an image. Empty fields are left out of its JSON form;
// `SubImageList` is always written.
struct MotorVehicleObject {
  // The option applies to the whole record, and a disposition alarm that embeds this object keeps
  // it, so vehicle fields vanish from the alarm when empty while person fields stay.
  static constexpr meta::RecordOptions kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();
// Declaration order sets the order of keys and columns, so moving an entry changes both. A new
// name that PersonObject also carries must join kAlarmSharedKeys, or the two collide in the
// flattened disposition alarm.
#define MORVANE_MOTOR_VEHICLE_OBJECT_FIELDS(F, E) \
  MORVANE_GAT1400_OBJECT_HEAD(F, MotorVehicleID)  \
  F(std::string, TollgateID)                      \
  F(std::string, DeviceID)                        \
  F(std::string, StorageUrl1)                     \
  F(std::string, StorageUrl2)                     \
  F(std::string, StorageUrl3)                     \
  F(std::string, StorageUrl4)                     \
  F(std::string, StorageUrl5)                     \
  MORVANE_GAT1400_OBJECT_BOX(F)                   \
  F(std::string, MarkTime)                        \
  F(std::string, AppearTime)                      \
  F(std::string, DisappearTime)                   \
  F(int64_t, LaneNo)                              \
  F(std::string, HasPlate)                        \
  F(std::string, PlateClass)                      \
  F(std::string, ColorType)                       \
  MORVANE_GAT1400_VEHICLE_PLATE(F)                \
  F(double, Speed)                                \
  F(std::string, DrivingStatusCode)               \
  F(int64_t, UsingPropertiesCode)                 \
  F(std::string, VehicleClass)                    \
  F(std::string, VehicleBrand)                    \
  F(std::string, VehicleModel)                    \
  F(std::string, VehicleStyles)                   \
  MORVANE_GAT1400_VEHICLE_BODY(F)                 \
  F(SubImageInfoList, SubImageList)
  MORVANE_FIELDS(MotorVehicleObject, MORVANE_MOTOR_VEHICLE_OBJECT_FIELDS)
#undef MORVANE_MOTOR_VEHICLE_OBJECT_FIELDS
};
// Counts entries after the blocks expand: head 3, box 4, plate 6 and body 18 make 31, and the 22
// written out here bring it to 53. An edit to a shared block therefore trips this too, but a swap
// of two fields does not.
static_assert(meta::EntryCount<MotorVehicleObject>() == 53);

using MotorVehicleObjects = std::vector<std::shared_ptr<MotorVehicleObject>>;

// Copying the list copies pointers, so both copies refer to the same vehicles. `TotalNum` is a
// separate number that nothing here ties to the length of the array.
struct MotorVehicleListObject {
#define MORVANE_MOTOR_VEHICLE_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, TotalNum)                                 \
  F(MotorVehicleObjects, MotorVehicleObject, .EmptyArray())
  MORVANE_FIELDS(MotorVehicleListObject, MORVANE_MOTOR_VEHICLE_LIST_OBJECT_FIELDS)
#undef MORVANE_MOTOR_VEHICLE_LIST_OBJECT_FIELDS
};

struct MotorVehiclesListInput {
// The member has the same name as its type, so the type is qualified with gat1400:: to keep naming
// the struct and not the member.
#define MORVANE_MOTOR_VEHICLES_LIST_INPUT_FIELDS(F, E) \
  F(gat1400::MotorVehicleListObject, MotorVehicleListObject)
  MORVANE_FIELDS(MotorVehiclesListInput, MORVANE_MOTOR_VEHICLES_LIST_INPUT_FIELDS)
#undef MORVANE_MOTOR_VEHICLES_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
