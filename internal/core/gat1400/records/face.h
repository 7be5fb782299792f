// Faces: the analysis object and its list wrappers (upload bodies, query replies,
// notification members). Lists share the objects, so that what ingestion writes into an object
// is seen by the list that is forwarded. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/field_blocks.h"
#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One face found in an image. Empty fields are left out of its JSON form; `SubImageList`
// is always written.
struct FaceObject {
  static constexpr meta::RecordOptions kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();
#define MORVANE_FACE_OBJECT_FIELDS(F, E) \
  MORVANE_GAT1400_OBJECT_HEAD(F, FaceID) \
  F(std::string, DeviceID)               \
  MORVANE_GAT1400_OBJECT_BOX(F)          \
  F(std::string, LocationMarkTime)       \
  F(std::string, FaceAppearTime)         \
  F(std::string, FaceDisAppearTime)      \
  MORVANE_GAT1400_PERSON_IDENTITY(F)     \
  F(std::string, JobCategory)            \
  F(int64_t, AccompanyNumber)            \
  F(std::string, SkinColor)              \
  F(std::string, HairStyle)              \
  F(std::string, HairColor)              \
  MORVANE_GAT1400_PERSON_FEATURES(F)     \
  MORVANE_GAT1400_PERSON_HEADWEAR(F)     \
  MORVANE_GAT1400_PERSON_ROLES(F)        \
  F(int64_t, Attitude)                   \
  F(double, Similaritydegree)            \
  F(std::string, EyebrowStyle)           \
  F(std::string, NoseStyle)              \
  F(std::string, MustacheStyle)          \
  F(std::string, LipStyle)               \
  F(std::string, WrinklePouch)           \
  F(std::string, AcneStain)              \
  F(std::string, FreckleBirthmark)       \
  F(std::string, ScarDimple)             \
  F(std::string, OtherFeature)           \
  F(SubImageInfoList, SubImageList)
  MORVANE_FIELDS(FaceObject, MORVANE_FACE_OBJECT_FIELDS)
#undef MORVANE_FACE_OBJECT_FIELDS
};
static_assert(meta::EntryCount<FaceObject>() == 71);

using FaceObjects = std::vector<std::shared_ptr<FaceObject>>;

struct FaceListObject {
#define MORVANE_FACE_LIST_OBJECT_FIELDS(F, E) \
  F(FaceObjects, FaceObject, .EmptyArray())   \
  F(int64_t, TotalNum)
  MORVANE_FIELDS(FaceListObject, MORVANE_FACE_LIST_OBJECT_FIELDS)
#undef MORVANE_FACE_LIST_OBJECT_FIELDS
};

struct FaceList {
#define MORVANE_FACE_LIST_FIELDS(F, E) F(gat1400::FaceListObject, FaceListObject)
  MORVANE_FIELDS(FaceList, MORVANE_FACE_LIST_FIELDS)
#undef MORVANE_FACE_LIST_FIELDS
};

}  // namespace morvane::gat1400
