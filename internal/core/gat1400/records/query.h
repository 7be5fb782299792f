// Query inputs of the view-library store, bound from query strings by the handlers.
//
// The form key of each field (FieldOptions::Form) is the query-string key it is read from.
// `StartAt` and `EndAt` are Unix seconds. Paging (the standard's `Filter`, the console's
// `PagerFilter`) are plain values of pkg/page; these hold the filters. Plain value types;
// thread-compatible.
#pragma once

#include <cstdint>
#include <string>

#include "internal/core/gat1400/records/disposition.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

#define MORVANE_GAT1400_OBJECT_QUERY_FIELDS(F, E) \
  F(int64_t, StartAt, .Form("start_at"))          \
  F(int64_t, EndAt, .Form("end_at"))              \
  F(std::string, ID, .Form("id"))                 \
  F(std::string, DeviceID, .Form("DeviceID"))

struct FindFacesInput {
  MORVANE_FIELDS(FindFacesInput, MORVANE_GAT1400_OBJECT_QUERY_FIELDS)
};

struct FindPersonsInput {
  MORVANE_FIELDS(FindPersonsInput, MORVANE_GAT1400_OBJECT_QUERY_FIELDS)
};

struct FindNonMotorVehiclesInput {
  MORVANE_FIELDS(FindNonMotorVehiclesInput, MORVANE_GAT1400_OBJECT_QUERY_FIELDS)
};

#undef MORVANE_GAT1400_OBJECT_QUERY_FIELDS

struct FindMotorVehicleInput {
#define MORVANE_FIND_MOTOR_VEHICLE_INPUT_FIELDS(F, E) \
  F(int64_t, StartAt, .Form("start_at"))              \
  F(int64_t, EndAt, .Form("end_at"))                  \
  F(std::string, DeviceID, .Form("DeviceID"))         \
  F(std::string, PlateNo, .Form("PlateNo"))           \
  F(std::string, ID, .Form("id"))
  MORVANE_FIELDS(FindMotorVehicleInput, MORVANE_FIND_MOTOR_VEHICLE_INPUT_FIELDS)
#undef MORVANE_FIND_MOTOR_VEHICLE_INPUT_FIELDS
};

// `Trigger_time` is bound from the console's query and used by no filter.
struct FindNotificationRecordInput {
#define MORVANE_FIND_NOTIFICATION_RECORD_INPUT_FIELDS(F, E) \
  F(std::string, UpID, .Form("up_id"))                      \
  F(std::string, DeviceID, .Form("device_id"))              \
  F(std::string, DeviceName, .Form("device_name"))          \
  F(std::string, InfoIDs, .Form("info_ids"))                \
  F(std::string, Value, .Form("value"))                     \
  F(int64_t, StartAt, .Form("start_at"))                    \
  F(int64_t, EndAt, .Form("end_at"))                        \
  F(std::string, Trigger_time, .Form("trigger_time"))
  MORVANE_FIELDS(FindNotificationRecordInput, MORVANE_FIND_NOTIFICATION_RECORD_INPUT_FIELDS)
#undef MORVANE_FIND_NOTIFICATION_RECORD_INPUT_FIELDS
};

// `Status`: "online", "offline" or anything else for no filter.
struct FindPlatformInput {
#define MORVANE_FIND_PLATFORM_INPUT_FIELDS(F, E) \
  F(std::string, Status, .Form("status"))        \
  F(std::string, ID, .Form("id"))                \
  F(std::string, Name, .Form("name"))            \
  F(std::string, Value, .Form("value"))
  MORVANE_FIELDS(FindPlatformInput, MORVANE_FIND_PLATFORM_INPUT_FIELDS)
#undef MORVANE_FIND_PLATFORM_INPUT_FIELDS
};

struct FindSubscribesInput {
#define MORVANE_FIND_SUBSCRIBES_INPUT_FIELDS(F, E) F(std::string, UpID, .Form("up_id"))
  MORVANE_FIELDS(FindSubscribesInput, MORVANE_FIND_SUBSCRIBES_INPUT_FIELDS)
#undef MORVANE_FIND_SUBSCRIBES_INPUT_FIELDS
};

// `PlatformID` is taken by the handler from its path, never from the query string.
struct FindPlatformSubscribeInput {
#define MORVANE_FIND_PLATFORM_SUBSCRIBE_INPUT_FIELDS(F, E) F(std::string, PlatformID)
  MORVANE_FIELDS(FindPlatformSubscribeInput, MORVANE_FIND_PLATFORM_SUBSCRIBE_INPUT_FIELDS)
#undef MORVANE_FIND_PLATFORM_SUBSCRIBE_INPUT_FIELDS
};

struct FindPlatformNotifyInput {
#define MORVANE_FIND_PLATFORM_NOTIFY_INPUT_FIELDS(F, E) \
  F(std::string, SubscribeID, .Form("subscribe_id"))
  MORVANE_FIELDS(FindPlatformNotifyInput, MORVANE_FIND_PLATFORM_NOTIFY_INPUT_FIELDS)
#undef MORVANE_FIND_PLATFORM_NOTIFY_INPUT_FIELDS
};

struct FindTollgateInput {
#define MORVANE_FIND_TOLLGATE_INPUT_FIELDS(F, E) F(std::string, Status, .Form("Status"))
  MORVANE_FIELDS(FindTollgateInput, MORVANE_FIND_TOLLGATE_INPUT_FIELDS)
#undef MORVANE_FIND_TOLLGATE_INPUT_FIELDS
};

struct FindLanesInput {
#define MORVANE_FIND_LANES_INPUT_FIELDS(F, E) F(std::string, TollgateID, .Form("TollgateID"))
  MORVANE_FIELDS(FindLanesInput, MORVANE_FIND_LANES_INPUT_FIELDS)
#undef MORVANE_FIND_LANES_INPUT_FIELDS
};

struct FindDispositionsInput {
#define MORVANE_FIND_DISPOSITIONS_INPUT_FIELDS(F, E) F(DispositionObject, Disposition)
  MORVANE_FIELDS(FindDispositionsInput, MORVANE_FIND_DISPOSITIONS_INPUT_FIELDS)
#undef MORVANE_FIND_DISPOSITIONS_INPUT_FIELDS
};

}  // namespace morvane::gat1400
