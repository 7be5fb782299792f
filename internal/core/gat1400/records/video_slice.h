// Video slices: defined and stored, never received. Plain value type; thread-compatible.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One video slice (stored as a table; never received). Every field is always written.
struct VideoSliceObject {
// The single list from which the struct's members are made. Spellings such as
// `ShotPlaceFullAdress` and `ShotPlacetLatitude` are part of the member names, so changing one
// here means changing every use of it. `BeginTime`, `EndTime` and `EntryTime` are plain strings,
// and nothing in this type checks their format.
#define MORVANE_VIDEO_SLICE_OBJECT_FIELDS(F, E) \
  F(std::string, VideoID)                       \
  F(int64_t, InfoKind)                          \
  F(std::string, VideoSource)                   \
  F(std::string, IsAbstractVideo)               \
  F(std::string, OriginVideoID)                 \
  F(std::string, OriginVideoURL)                \
  F(std::string, EventSort)                     \
  F(std::string, DeviceID)                      \
  F(std::string, StoragePath)                   \
  F(std::string, ThumbnailStoragePath)          \
  F(std::string, FileHash)                      \
  F(std::string, FileFormat)                    \
  F(std::string, CodedFormat)                   \
  F(int64_t, AudioFlag)                         \
  F(std::string, AudioCodedFormat)              \
  F(std::string, Title)                         \
  F(std::string, TitleNote)                     \
  F(std::string, SpecialName)                   \
  F(std::string, Keyword)                       \
  F(std::string, ContentDescription)            \
  F(std::string, MainCharacter)                 \
  F(std::string, ShotPlaceCode)                 \
  F(std::string, ShotPlaceFullAdress)           \
  F(double, ShotPlaceLongitude)                 \
  F(double, ShotPlacetLatitude)                 \
  F(std::string, HorizontalShotDirection)       \
  F(std::string, VerticalShotDirection)         \
  F(std::string, SecurityLevel)                 \
  F(double, VideoLen)                           \
  F(std::string, BeginTime)                     \
  F(std::string, EndTime)                       \
  F(int64_t, TimeErr)                           \
  F(int64_t, Width)                             \
  F(int64_t, Height)                            \
  F(std::string, QualityGrade)                  \
  F(std::string, CollectorName)                 \
  F(std::string, CollectorOrg)                  \
  F(std::string, CollectorIDType)               \
  F(std::string, CollectorID)                   \
  F(std::string, EntryClerk)                    \
  F(std::string, EntryClerkOrg)                 \
  F(std::string, EntryClerkIDType)              \
  F(std::string, EntryClerkID)                  \
  F(std::string, EntryTime)                     \
  F(int64_t, VideoProcFlag)                     \
  F(int64_t, FileSize)
  // Expands the list above into this struct, so the `#undef` may come only after it. The list
  // macro is dropped at once to keep its name from leaking into the files that include this
  // header.
  MORVANE_FIELDS(VideoSliceObject, MORVANE_VIDEO_SLICE_OBJECT_FIELDS)
#undef MORVANE_VIDEO_SLICE_OBJECT_FIELDS
};
// Pins the list at 46 entries: 36 strings, 7 integers and 3 doubles. A line dropped or doubled in
// so long a list is easy to overlook, and here it stops the build. Since the type is also stored
// as a table, treat a change of this number as a change to the stored form too.
static_assert(meta::EntryCount<VideoSliceObject>() == 46);

}  // namespace morvane::gat1400
