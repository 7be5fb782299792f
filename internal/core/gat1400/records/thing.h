// Things: the analysis object and its list wrappers. Lists hold the objects themselves.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/field_blocks.h"
#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One thing found in an image. Every field is always written.
struct ThingObject {
// Each `F` names a member's type and then the member; the HEAD and BOX blocks receive the same
// `F`, so their fields join this one list at the place where they stand.
#define MORVANE_THING_OBJECT_FIELDS(F, E) \
  MORVANE_GAT1400_OBJECT_HEAD(F, ThingID) \
  F(std::string, DeviceID)                \
  MORVANE_GAT1400_OBJECT_BOX(F)           \
  F(std::string, LocationMarkTime)        \
  F(std::string, AppearTime)              \
  F(std::string, DisappearTime)           \
  F(std::string, Name)                    \
  F(std::string, Shape)                   \
  F(std::string, Color)                   \
  F(std::string, Size)                    \
  F(std::string, Material)                \
  F(std::string, Characteristic)          \
  F(std::string, Propertiy)               \
  F(std::string, InvolvedObjType)         \
  F(std::string, FirearmsAmmunitionType)  \
  F(std::string, ToolTraceType)           \
  F(std::string, EvidenceType)            \
  F(std::string, CaseEvidenceType)        \
  F(ThingSubImageInfoList, SubImageList)
  MORVANE_FIELDS(ThingObject, MORVANE_THING_OBJECT_FIELDS)
#undef MORVANE_THING_OBJECT_FIELDS
};
// Guards against a field lost or added by accident: 17 entries are spelled out above and the two
// shared blocks supply the other 7. A deliberate change to the list or to either block must change
// this number too.
static_assert(meta::EntryCount<ThingObject>() == 24);

using ThingObjects = std::vector<ThingObject>;

struct ThingListObject {
#define MORVANE_THING_LIST_OBJECT_FIELDS(F, E) F(ThingObjects, ThingObject, .EmptyArray())
  MORVANE_FIELDS(ThingListObject, MORVANE_THING_LIST_OBJECT_FIELDS)
#undef MORVANE_THING_LIST_OBJECT_FIELDS
};

struct ThingListInput {
// The member has the same name as its type, so the type is qualified with `gat1400::`;
// unqualified, the name would change its meaning inside the struct.
#define MORVANE_THING_LIST_INPUT_FIELDS(F, E) F(gat1400::ThingListObject, ThingListObject)
  MORVANE_FIELDS(ThingListInput, MORVANE_THING_LIST_INPUT_FIELDS)
#undef MORVANE_THING_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
