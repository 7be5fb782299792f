// Tollgates and their list (read only: nothing in the system writes them).
//
// Keys are in snake case. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One tollgate as it is read. Each field carries its own `.Key`, because the member names are in
// camel case and the keys are not: `LaneNum` is read from `lane_num`. A field added here needs its
// key spelled out as well.
struct TollgateObject {
#define MORVANE_TOLLGATE_OBJECT_FIELDS(F, E)        \
  F(std::string, TollgateID, .Key("tollgate_id"))   \
  F(std::string, Name, .Key("name"))                \
  F(double, Longitude, .Key("longitude"))           \
  F(double, Latitude, .Key("latitude"))             \
  F(std::string, PlaceCode, .Key("place_code"))     \
  F(std::string, Place, .Key("place"))              \
  F(std::string, Status, .Key("status"))            \
  F(std::string, TollgateCat, .Key("tollgate_cat")) \
  F(int64_t, TollgateUsage, .Key("tollgate_usage")) \
  F(int64_t, LaneNum, .Key("lane_num"))             \
  F(std::string, OrgCode, .Key("org_code"))         \
  F(std::string, ActiveTime, .Key("active_time"))
  MORVANE_FIELDS(TollgateObject, MORVANE_TOLLGATE_OBJECT_FIELDS)
#undef MORVANE_TOLLGATE_OBJECT_FIELDS
};

using TollgateObjects = std::vector<TollgateObject>;

struct TollgateListObject {
// `TotalNum` is a field of its own, and nothing here ties it to the length of the vector; code
// that walks the tollgates should go by the vector's size.
#define MORVANE_TOLLGATE_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, TotalNum)                            \
  F(TollgateObjects, TollgateObject, .EmptyArray())
  MORVANE_FIELDS(TollgateListObject, MORVANE_TOLLGATE_LIST_OBJECT_FIELDS)
#undef MORVANE_TOLLGATE_LIST_OBJECT_FIELDS
};

// The reply of the tollgate query.
struct TollgatesListInput {
// Qualified because the member takes the name of its type, which would otherwise be redeclared
// within the struct.
#define MORVANE_TOLLGATES_LIST_INPUT_FIELDS(F, E) F(gat1400::TollgateListObject, TollgateListObject)
  MORVANE_FIELDS(TollgatesListInput, MORVANE_TOLLGATES_LIST_INPUT_FIELDS)
#undef MORVANE_TOLLGATES_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
