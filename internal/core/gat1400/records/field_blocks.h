// The runs of fields that several analysis objects carry alike, each described once.
//
// A block is a field list in the form of pkg/meta/record.h that takes the field macro F; a
// record's own list splices it in where the run stands in that record, so the record's keys,
// columns and their order are those of the run written out in place:
//
//   F(std::string, DeviceID)
//   MORVANE_GAT1400_OBJECT_BOX(F)
//
// Macros only: no state, nothing to guard.
#pragma once

#include <cstdint>
#include <string>

// The head of every analysis object: its ID, named after its kind (`FaceID`, `ThingID`, ...)
// and also the ID of its stored row, then `InfoKind` and `SourceID`.
#define MORVANE_GAT1400_OBJECT_HEAD(F, ID) \
  F(std::string, ID)                       \
  F(int64_t, InfoKind)                     \
  F(std::string, SourceID)

// Where a face, person, vehicle or thing stands in its image: the box's corners in pixels.
#define MORVANE_GAT1400_OBJECT_BOX(F) \
  F(int64_t, LeftTopX)                \
  F(int64_t, LeftTopY)                \
  F(int64_t, RightBtmX)               \
  F(int64_t, RightBtmY)

// Who a face's or a person's owner is: identity document, names, sex, age range, origin.
#define MORVANE_GAT1400_PERSON_IDENTITY(F) \
  F(std::string, IDType)                   \
  F(std::string, IDNumber)                 \
  F(std::string, Name)                     \
  F(std::string, UsedName)                 \
  F(std::string, Alias)                    \
  F(std::string, GenderCode)               \
  F(int64_t, AgeUpLimit)                   \
  F(int64_t, AgeLowerLimit)                \
  F(std::string, EthicCode)                \
  F(std::string, NationalityCode)          \
  F(std::string, NativeCityCode)           \
  F(std::string, ResidenceAdminDivision)   \
  F(std::string, ChineseAccentCode)

// The look of the face, of a face or a person.
#define MORVANE_GAT1400_PERSON_FEATURES(F) \
  F(std::string, FaceStyle)                \
  F(std::string, FacialFeature)            \
  F(std::string, PhysicalFeature)

// What a face or a person wears on the head and face.
#define MORVANE_GAT1400_PERSON_HEADWEAR(F) \
  F(std::string, RespiratorColor)          \
  F(std::string, CapStyle)                 \
  F(std::string, CapColor)                 \
  F(std::string, GlassStyle)               \
  F(std::string, GlassColor)

// The roles a face's or a person's owner is known in: driver, foreigner, suspect, detainee,
// victim, each flag followed by its details.
#define MORVANE_GAT1400_PERSON_ROLES(F)             \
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
  F(int64_t, IsSuspiciousPerson)

// A vehicle's plate as read, and whether it is a copy, altered or covered.
#define MORVANE_GAT1400_VEHICLE_PLATE(F) \
  F(std::string, PlateNo)                \
  F(std::string, PlateNoAttach)          \
  F(std::string, PlateDescribe)          \
  F(std::string, IsDecked)               \
  F(std::string, IsAltered)              \
  F(std::string, IsCovered)

// The body of a motor or non-motor vehicle: size, colour, parts, window film, modification.
#define MORVANE_GAT1400_VEHICLE_BODY(F) \
  F(int64_t, VehicleLength)             \
  F(int64_t, VehicleWidth)              \
  F(int64_t, VehicleHeight)             \
  F(std::string, VehicleColor)          \
  F(std::string, VehicleHood)           \
  F(std::string, VehicleTrunk)          \
  F(std::string, VehicleWheel)          \
  F(std::string, WheelPrintedPattern)   \
  F(std::string, VehicleWindow)         \
  F(std::string, VehicleRoof)           \
  F(std::string, VehicleDoor)           \
  F(std::string, SideOfVehicle)         \
  F(std::string, CarOfVehicle)          \
  F(std::string, RearviewMirror)        \
  F(std::string, VehicleChassis)        \
  F(std::string, VehicleShielding)      \
  F(int64_t, FilmColor)                 \
  F(int64_t, IsModified)
