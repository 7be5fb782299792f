// Persons: the analysis object and its list wrappers. Lists share the objects.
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

// One person found in an image. Every field is always written.
struct PersonObject {
// The identity, features, headwear and role runs are shared with FaceObject, so editing one of
// those blocks changes faces as well. Some neighbours differ by name: a person has `SkinColorType`
// and `PersonAppearTime` where a face has `SkinColor` and `FaceAppearTime`. Names also found in
// MotorVehicleObject must be listed in kAlarmSharedKeys, since the disposition alarm flattens both
// into one object.
#define MORVANE_PERSON_OBJECT_FIELDS(F, E) \
  MORVANE_GAT1400_OBJECT_HEAD(F, PersonID) \
  F(std::string, DeviceID)                 \
  MORVANE_GAT1400_OBJECT_BOX(F)            \
  F(std::string, LocationMarkTime)         \
  F(std::string, PersonAppearTime)         \
  F(std::string, PersonDisAppearTime)      \
  MORVANE_GAT1400_PERSON_IDENTITY(F)       \
  F(std::string, PersonOrg)                \
  F(std::string, JobCategory)              \
  F(int64_t, AccompanyNumber)              \
  F(int64_t, HeightUpLimit)                \
  F(int64_t, HeightLowerLimit)             \
  F(std::string, BodyType)                 \
  F(std::string, SkinColorType)            \
  F(std::string, HairStyle)                \
  F(std::string, HairColor)                \
  F(std::string, Gesture)                  \
  F(std::string, Status)                   \
  MORVANE_GAT1400_PERSON_FEATURES(F)       \
  F(std::string, BodyFeature)              \
  F(std::string, HabitualMovement)         \
  F(std::string, Behavior)                 \
  F(std::string, BehaviorDescription)      \
  F(std::string, Appendant)                \
  F(std::string, UmbrellaColor)            \
  MORVANE_GAT1400_PERSON_HEADWEAR(F)       \
  F(std::string, ScarfColor)               \
  F(std::string, BagStyle)                 \
  F(std::string, BagColor)                 \
  F(std::string, CoatStyle)                \
  F(std::string, CoatLength)               \
  F(std::string, CoatColor)                \
  F(std::string, TrousersStyle)            \
  F(std::string, TrousersColor)            \
  F(std::string, TrousersLen)              \
  F(std::string, ShoesStyle)               \
  F(std::string, ShoesColor)               \
  MORVANE_GAT1400_PERSON_ROLES(F)          \
  F(SubImageInfoList, SubImageList)
  MORVANE_FIELDS(PersonObject, MORVANE_PERSON_OBJECT_FIELDS)
#undef MORVANE_PERSON_OBJECT_FIELDS
};
// The six blocks give 3 + 4 + 13 + 3 + 5 + 22 = 50 entries, and 33 are written out here. Eight of
// the 83 are shared with motor vehicles, so an alarm takes 75 from the person.
static_assert(meta::EntryCount<PersonObject>() == 83);

using PersonObjects = std::vector<std::shared_ptr<PersonObject>>;

// The vector holds shared pointers, so a change made to a person through one list shows in every
// list that holds the same pointer. Code that edits a forwarded person must allow for that.
struct PersonListObject {
// Here the array comes before `TotalNum`, as in the face list, while both vehicle lists put the
// total first. The order carries through to the keys, so it should not be evened out casually.
#define MORVANE_PERSON_LIST_OBJECT_FIELDS(F, E) \
  F(PersonObjects, PersonObject, .EmptyArray()) \
  F(int64_t, TotalNum)
  MORVANE_FIELDS(PersonListObject, MORVANE_PERSON_LIST_OBJECT_FIELDS)
#undef MORVANE_PERSON_LIST_OBJECT_FIELDS
};

// Wraps the list in its outer key, {"PersonListObject": {...}}; the same type serves as the
// optional `PersonObjectList` of a notification.
struct PersonListInput {
#define MORVANE_PERSON_LIST_INPUT_FIELDS(F, E) F(gat1400::PersonListObject, PersonListObject)
  MORVANE_FIELDS(PersonListInput, MORVANE_PERSON_LIST_INPUT_FIELDS)
#undef MORVANE_PERSON_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
