// The standard's collection-device records: the device object, the device list and the
// device status list.
//
// They travel in device queries, in the view library's notifications ("DeviceList",
// "DeviceStatusList") and in lower platforms' device lists. Every field is always written.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"

namespace morvane::device {

// One collection device. `Password` is the device's digest password; replies and
// notifications carry it empty.
struct APEObject {
#define MORVANE_APE_OBJECT_FIELDS(F, E) \
  F(std::string, ApeID)                 \
  F(std::string, Name)                  \
  F(std::string, Model)                 \
  F(std::string, IPAddr)                \
  F(std::string, IPV6Addr)              \
  F(int64_t, Port)                      \
  F(double, Longitude)                  \
  F(double, Latitude)                   \
  F(std::string, PlaceCode)             \
  F(std::string, Place)                 \
  F(std::string, OrgCode)               \
  F(int64_t, CapDirection)              \
  F(std::string, MonitorDirection)      \
  F(std::string, MonitorAreaDesc)       \
  F(std::string, IsOnline)              \
  F(std::string, OwnerApsID)            \
  F(std::string, UserId)                \
  F(std::string, Password)              \
  F(std::string, FunctionType)          \
  F(std::string, PositionType)          \
  F(std::string, RegisteredAt)          \
  F(std::string, HeartbeatAt)           \
  F(int64_t, MaxCount)                  \
  F(int64_t, CurrentCount)
  MORVANE_FIELDS(APEObject, MORVANE_APE_OBJECT_FIELDS)
#undef MORVANE_APE_OBJECT_FIELDS
};
static_assert(meta::EntryCount<APEObject>() == 24);

using APEObjects = std::vector<APEObject>;

struct APEListObject {
#define MORVANE_APE_LIST_OBJECT_FIELDS(F, E) \
  F(APEObjects, APEObject, .EmptyArray())    \
  F(int64_t, TotalNum)
  MORVANE_FIELDS(APEListObject, MORVANE_APE_LIST_OBJECT_FIELDS)
#undef MORVANE_APE_LIST_OBJECT_FIELDS
};

struct APEList {
#define MORVANE_APE_LIST_FIELDS(F, E) F(device::APEListObject, APEListObject)
  MORVANE_FIELDS(APEList, MORVANE_APE_LIST_FIELDS)
#undef MORVANE_APE_LIST_FIELDS
};

// One device's online state ("1" online, "2" offline) at a local time.
struct APEStatus {
#define MORVANE_APE_STATUS_FIELDS(F, E) \
  F(std::string, ApeID)                 \
  F(std::string, IsOnline)              \
  F(std::string, CurrenTime)
  MORVANE_FIELDS(APEStatus, MORVANE_APE_STATUS_FIELDS)
#undef MORVANE_APE_STATUS_FIELDS
};

using APEStatuses = std::vector<APEStatus>;

struct APEStatusListObject {
#define MORVANE_APE_STATUS_LIST_OBJECT_FIELDS(F, E) \
  F(APEStatuses, APEStatusObject, .EmptyArray())    \
  F(int64_t, TotalNum)
  MORVANE_FIELDS(APEStatusListObject, MORVANE_APE_STATUS_LIST_OBJECT_FIELDS)
#undef MORVANE_APE_STATUS_LIST_OBJECT_FIELDS
};

struct APEStatusList {
#define MORVANE_APE_STATUS_LIST_FIELDS(F, E) F(device::APEStatusListObject, APEStatusListObject)
  MORVANE_FIELDS(APEStatusList, MORVANE_APE_STATUS_LIST_FIELDS)
#undef MORVANE_APE_STATUS_LIST_FIELDS
};

}  // namespace morvane::device
