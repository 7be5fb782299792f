// Faces: the analysis object and its list wrappers (upload bodies, query replies,
// notification members). Lists share the objects, so that what ingestion writes into an object
// is seen by the list that is forwarded. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One face found in an image. Empty fields are left out of its JSON form; `SubImageList`
// is always written.
struct FaceObject {
  static constexpr meta::RecordOptions kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();
#define MORVANE_FACE_OBJECT_FIELDS(F, E)            \
  F(std::string, FaceID)                            \
  F(int64_t, InfoKind)                              \
  F(std::string, SourceID)                          \
  F(std::string, DeviceID)                          \
  F(int64_t, LeftTopX)                              \
  F(int64_t, LeftTopY)                              \
  F(int64_t, RightBtmX)                             \
  F(int64_t, RightBtmY)                             \
  F(std::string, LocationMarkTime)                  \
  F(std::string, FaceAppearTime)                    \
  F(std::string, FaceDisAppearTime)                 \
  F(std::string, IDType)                            \
  F(std::string, IDNumber)                          \
  F(std::string, Name)                              \
  F(std::string, UsedName)                          \
  F(std::string, Alias)                             \
  F(std::string, GenderCode)                        \
  F(int64_t, AgeUpLimit)                            \
  F(int64_t, AgeLowerLimit)                         \
  F(std::string, EthicCode)                         \
  F(std::string, NationalityCode)                   \
  F(std::string, NativeCityCode)                    \
  F(std::string, ResidenceAdminDivision)            \
  F(std::string, ChineseAccentCode)                 \
  F(std::string, JobCategory)                       \
  F(int64_t, AccompanyNumber)                       \
  F(std::string, SkinColor)                         \
  F(std::string, HairStyle)                         \
  F(std::string, HairColor)                         \
  F(std::string, FaceStyle)                         \
  F(std::string, FacialFeature)                     \
  F(std::string, PhysicalFeature)                   \
  F(std::string, RespiratorColor)                   \
  F(std::string, CapStyle)                          \
  F(std::string, CapColor)                          \
  F(std::string, GlassStyle)                        \
  F(std::string, GlassColor)                        \
  F(int64_t, IsDriver)                              \
  F(int64_t, IsForeigner)                           \
  F(std::string, PassportType)                      \
  F(std::string, ImmigrantTypeCode)                 \
  F(int64_t, IsSuspectedTerrorist)                  \
  F(std::string, SuspectedTerroristNumber)          \
  F(int64_t, IsCriminalInvolved)                    \
  F(std::string, CriminalInvolvedSpecilisationCode) \
  F(std::string, BodySpeciallMark)                  \
  F(std::string, CrimeMethod)                       \
  F(std::string, CrimeCharacterCode)                \
  F(std::string, EscapedCriminalNumber)             \
  F(int64_t, IsDetainees)                           \
  F(std::string, DetentionHouseCode)                \
  F(std::string, DetaineesIdentity)                 \
  F(std::string, DetaineesSpecialIdentity)          \
  F(std::string, MemberTypeCode)                    \
  F(int64_t, IsVictim)                              \
  F(std::string, VictimType)                        \
  F(std::string, InjuredDegree)                     \
  F(std::string, CorpseConditionCode)               \
  F(int64_t, IsSuspiciousPerson)                    \
  F(int64_t, Attitude)                              \
  F(double, Similaritydegree)                       \
  F(std::string, EyebrowStyle)                      \
  F(std::string, NoseStyle)                         \
  F(std::string, MustacheStyle)                     \
  F(std::string, LipStyle)                          \
  F(std::string, WrinklePouch)                      \
  F(std::string, AcneStain)                         \
  F(std::string, FreckleBirthmark)                  \
  F(std::string, ScarDimple)                        \
  F(std::string, OtherFeature)                      \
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
