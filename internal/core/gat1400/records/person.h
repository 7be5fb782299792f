// Persons: the analysis object and its list wrappers. Lists share the objects.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One person found in an image. Every field is always written.
struct PersonObject {
#define MORVANE_PERSON_OBJECT_FIELDS(F, E)          \
  F(std::string, PersonID)                          \
  F(int64_t, InfoKind)                              \
  F(std::string, SourceID)                          \
  F(std::string, DeviceID)                          \
  F(int64_t, LeftTopX)                              \
  F(int64_t, LeftTopY)                              \
  F(int64_t, RightBtmX)                             \
  F(int64_t, RightBtmY)                             \
  F(std::string, LocationMarkTime)                  \
  F(std::string, PersonAppearTime)                  \
  F(std::string, PersonDisAppearTime)               \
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
  F(std::string, PersonOrg)                         \
  F(std::string, JobCategory)                       \
  F(int64_t, AccompanyNumber)                       \
  F(int64_t, HeightUpLimit)                         \
  F(int64_t, HeightLowerLimit)                      \
  F(std::string, BodyType)                          \
  F(std::string, SkinColorType)                     \
  F(std::string, HairStyle)                         \
  F(std::string, HairColor)                         \
  F(std::string, Gesture)                           \
  F(std::string, Status)                            \
  F(std::string, FaceStyle)                         \
  F(std::string, FacialFeature)                     \
  F(std::string, PhysicalFeature)                   \
  F(std::string, BodyFeature)                       \
  F(std::string, HabitualMovement)                  \
  F(std::string, Behavior)                          \
  F(std::string, BehaviorDescription)               \
  F(std::string, Appendant)                         \
  F(std::string, UmbrellaColor)                     \
  F(std::string, RespiratorColor)                   \
  F(std::string, CapStyle)                          \
  F(std::string, CapColor)                          \
  F(std::string, GlassStyle)                        \
  F(std::string, GlassColor)                        \
  F(std::string, ScarfColor)                        \
  F(std::string, BagStyle)                          \
  F(std::string, BagColor)                          \
  F(std::string, CoatStyle)                         \
  F(std::string, CoatLength)                        \
  F(std::string, CoatColor)                         \
  F(std::string, TrousersStyle)                     \
  F(std::string, TrousersColor)                     \
  F(std::string, TrousersLen)                       \
  F(std::string, ShoesStyle)                        \
  F(std::string, ShoesColor)                        \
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
  F(SubImageInfoList, SubImageList)
  MORVANE_FIELDS(PersonObject, MORVANE_PERSON_OBJECT_FIELDS)
#undef MORVANE_PERSON_OBJECT_FIELDS
};
static_assert(meta::EntryCount<PersonObject>() == 83);

using PersonObjects = std::vector<std::shared_ptr<PersonObject>>;

struct PersonListObject {
#define MORVANE_PERSON_LIST_OBJECT_FIELDS(F, E) \
  F(PersonObjects, PersonObject, .EmptyArray()) \
  F(int64_t, TotalNum)
  MORVANE_FIELDS(PersonListObject, MORVANE_PERSON_LIST_OBJECT_FIELDS)
#undef MORVANE_PERSON_LIST_OBJECT_FIELDS
};

struct PersonListInput {
#define MORVANE_PERSON_LIST_INPUT_FIELDS(F, E) F(gat1400::PersonListObject, PersonListObject)
  MORVANE_FIELDS(PersonListInput, MORVANE_PERSON_LIST_INPUT_FIELDS)
#undef MORVANE_PERSON_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
