// Images of the analysis objects and the lists that carry them.
//
// On the wire an object's images read "SubImageList": {"SubImageInfoObject": [ ... ]}; on
// upload `Data` holds the image in standard Base64, in stored objects the path of the file it
// was written to. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"

namespace morvane::gat1400 {

#define MORVANE_GAT1400_IMAGE_FIELDS(F, E) \
  F(std::string, ImageID)                  \
  F(int64_t, EventSort)                    \
  F(std::string, DeviceID)                 \
  F(std::string, StoragePath)              \
  F(std::string, Type)                     \
  F(std::string, FileFormat)               \
  F(std::string, ShotTime)                 \
  F(int64_t, Width)                        \
  F(int64_t, Height)                       \
  F(std::string, Data)

// One image of a face, person, motor vehicle or non-motor vehicle.
struct SubImageInfo {
#define MORVANE_SUB_IMAGE_INFO_FIELDS(F, E) \
  MORVANE_GAT1400_IMAGE_FIELDS(F, E)        \
  F(std::string, FeatureInfoObject)
  MORVANE_FIELDS(SubImageInfo, MORVANE_SUB_IMAGE_INFO_FIELDS)
#undef MORVANE_SUB_IMAGE_INFO_FIELDS
};
static_assert(meta::EntryCount<SubImageInfo>() == 11);

// One image of a scene or a thing.
struct SceneSubImageInfo {
  MORVANE_FIELDS(SceneSubImageInfo, MORVANE_GAT1400_IMAGE_FIELDS)
};
static_assert(meta::EntryCount<SceneSubImageInfo>() == 10);

// One image of a disposition.
struct VehicleSubImageInfo {
  MORVANE_FIELDS(VehicleSubImageInfo, MORVANE_GAT1400_IMAGE_FIELDS)
};

#undef MORVANE_GAT1400_IMAGE_FIELDS

using SubImageInfos = std::vector<SubImageInfo>;
using SceneSubImageInfos = std::vector<SceneSubImageInfo>;
using VehicleSubImageInfos = std::vector<VehicleSubImageInfo>;

struct SubImageInfoList {
#define MORVANE_SUB_IMAGE_INFO_LIST_FIELDS(F, E) F(SubImageInfos, SubImageInfoObject)
  MORVANE_FIELDS(SubImageInfoList, MORVANE_SUB_IMAGE_INFO_LIST_FIELDS)
#undef MORVANE_SUB_IMAGE_INFO_LIST_FIELDS
};

struct SceneSubImageInfoList {
#define MORVANE_SCENE_SUB_IMAGE_INFO_LIST_FIELDS(F, E) F(SceneSubImageInfos, SubImageInfoObject)
  MORVANE_FIELDS(SceneSubImageInfoList, MORVANE_SCENE_SUB_IMAGE_INFO_LIST_FIELDS)
#undef MORVANE_SCENE_SUB_IMAGE_INFO_LIST_FIELDS
};

struct ThingSubImageInfoList {
#define MORVANE_THING_SUB_IMAGE_INFO_LIST_FIELDS(F, E) F(SceneSubImageInfos, SubImageInfoObject)
  MORVANE_FIELDS(ThingSubImageInfoList, MORVANE_THING_SUB_IMAGE_INFO_LIST_FIELDS)
#undef MORVANE_THING_SUB_IMAGE_INFO_LIST_FIELDS
};

struct DispositionSubImageList {
#define MORVANE_DISPOSITION_SUB_IMAGE_LIST_FIELDS(F, E) F(VehicleSubImageInfos, SubImageInfoObject)
  MORVANE_FIELDS(DispositionSubImageList, MORVANE_DISPOSITION_SUB_IMAGE_LIST_FIELDS)
#undef MORVANE_DISPOSITION_SUB_IMAGE_LIST_FIELDS
};

}  // namespace morvane::gat1400
