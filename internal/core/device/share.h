// The sharing of devices with upper platforms: the stored rows and the inputs and lines of
// the sharing operations.
//
// An `APEShare` row (table "ape_share") says that one device's data may reach one upper
// platform, and which object lists: its ID is the platform's ID immediately followed by the
// device's. Device lists always go; each object list only when its flag is set. A device
// without a row for a platform is not shared with it. The rows are looked up by platform (the
// devices an upper platform may see, the platform's list and its deletion) and by device (a
// device's deletion); each lookup has its index. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/meta/record.h"
#include "pkg/orm/model.h"
#include "pkg/page/pager.h"

namespace morvane::device {

#define MORVANE_DEVICE_SHARE_TEXT .NotNull().Default("''")
#define MORVANE_DEVICE_SHARE_FLAG .NotNull().Default("false")

struct APEShare : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "ape_share";
  // The console lists a platform's rows in the order they were made.
  static constexpr orm::TableIndex kIndexes[] = {
      {"idx_ape_share_platform_id_created_at", "platform_id,created_at,id"}};
#define MORVANE_DEVICE_APE_SHARE_FIELDS(F, E)                                                   \
  F(std::string, PlatformID,                                                                    \
    .Key("PlatformID")                                                                          \
        .Column("platform_id") MORVANE_DEVICE_SHARE_TEXT.Index("idx_ape_share_platform_id")     \
        .IndexWith("ape_id"))                                                                   \
  F(std::string, APEID,                                                                         \
    .Key("APEID").Column("ape_id") MORVANE_DEVICE_SHARE_TEXT.Index("idx_ape_share_ape_id"))     \
  F(bool, Person, .Key("Person").Column("person") MORVANE_DEVICE_SHARE_FLAG)                    \
  F(bool, Face, .Key("Face").Column("face") MORVANE_DEVICE_SHARE_FLAG)                          \
  F(bool, MotorVehicle, .Key("MotorVehicle").Column("motor_vehicle") MORVANE_DEVICE_SHARE_FLAG) \
  F(bool, NonMotorVehicle,                                                                      \
    .Key("NonMotorVehicle").Column("non_motor_vehicle") MORVANE_DEVICE_SHARE_FLAG)
  MORVANE_FIELDS_BASE(APEShare, orm::ModelWithStrID, MORVANE_DEVICE_APE_SHARE_FIELDS)
#undef MORVANE_DEVICE_APE_SHARE_FIELDS
};

// The key of a sharing row: the platform's ID, then the device's, without separator.
inline std::string ShareID(std::string_view platform_id, std::string_view ape_id) {
  std::string id(platform_id);
  id += ape_id;
  return id;
}

// A sharing edit: the devices listed get rows for the platform with the same four flags;
// the platform's other rows stay as they are. The last three fields have no effect and are
// only echoed.
struct EditShareInfoInput {
#define MORVANE_DEVICE_EDIT_SHARE_FIELDS(F, E)          \
  F(std::string, Platform, .Key("platform"))            \
  F(std::vector<std::string>, Devices, .Key("devices")) \
  F(bool, Person, .Key("person"))                       \
  F(bool, Face, .Key("face"))                           \
  F(bool, MotorVehicle, .Key("motor_vehicle"))          \
  F(bool, NonMotorVehicle, .Key("non_motor_vehicle"))   \
  F(int64_t, VirtualGroupID)                            \
  F(int64_t, ParentID)                                  \
  F(std::string, UserDefinedID)
  MORVANE_FIELDS(EditShareInfoInput, MORVANE_DEVICE_EDIT_SHARE_FIELDS)
#undef MORVANE_DEVICE_EDIT_SHARE_FIELDS
};

// The sharing list of one upper platform, oldest row first.
struct FindShareInput {
  page::PagerFilter Pager;
  std::string PlatformID;
};

// One line of the sharing list: the row and the device's name, empty when the device row no
// longer exists. Its fields are read in this order from the list's query.
struct FindShareOutput {
#define MORVANE_DEVICE_FIND_SHARE_OUTPUT_FIELDS(F, E) \
  F(std::string, ID)                                  \
  F(std::string, PlatformID)                          \
  F(std::string, APEID)                               \
  F(bool, Person)                                     \
  F(bool, Face)                                       \
  F(bool, MotorVehicle)                               \
  F(bool, NonMotorVehicle)                            \
  F(std::string, Name)
  MORVANE_FIELDS(FindShareOutput, MORVANE_DEVICE_FIND_SHARE_OUTPUT_FIELDS)
#undef MORVANE_DEVICE_FIND_SHARE_OUTPUT_FIELDS
};

// The body of a sharing delete: row IDs separated by commas.
struct DelShareInfoInput {
#define MORVANE_DEVICE_DEL_SHARE_FIELDS(F, E) F(std::string, ID, .Key("id"))
  MORVANE_FIELDS(DelShareInfoInput, MORVANE_DEVICE_DEL_SHARE_FIELDS)
#undef MORVANE_DEVICE_DEL_SHARE_FIELDS
};

}  // namespace morvane::device
