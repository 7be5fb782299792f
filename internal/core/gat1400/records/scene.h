// Scenes: the analysis object and its list wrappers. Lists hold the objects themselves.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/field_blocks.h"
#include "internal/core/gat1400/records/image.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One scene. Every field is always written.
struct SceneObject {
#define MORVANE_SCENE_OBJECT_FIELDS(F, E) \
  MORVANE_GAT1400_OBJECT_HEAD(F, SceneID) \
  F(std::string, DeviceID)                \
  F(std::string, BeginTime)               \
  F(std::string, PlaceType)               \
  F(std::string, WeatherType)             \
  F(std::string, SceneDescribe)           \
  F(std::string, SceneType)               \
  F(std::string, RoadAlignmentType)       \
  F(int64_t, RoadTerraintype)             \
  F(std::string, RoadSurfaceType)         \
  F(std::string, RoadCoditionType)        \
  F(std::string, RoadJunctionSectionType) \
  F(std::string, RoadLightingType)        \
  F(std::string, Illustration)            \
  F(std::string, WindDirection)           \
  F(std::string, Illumination)            \
  F(std::string, FieldCondition)          \
  F(double, Temperature)                  \
  F(std::string, Humidity)                \
  F(std::string, PopulationDensity)       \
  F(std::string, DenseDegree)             \
  F(int64_t, Importance)                  \
  F(SceneSubImageInfoList, SubImageList)
  MORVANE_FIELDS(SceneObject, MORVANE_SCENE_OBJECT_FIELDS)
#undef MORVANE_SCENE_OBJECT_FIELDS
};
static_assert(meta::EntryCount<SceneObject>() == 25);

using SceneObjects = std::vector<SceneObject>;

struct SceneListObject {
#define MORVANE_SCENE_LIST_OBJECT_FIELDS(F, E) F(SceneObjects, SceneObject, .EmptyArray())
  MORVANE_FIELDS(SceneListObject, MORVANE_SCENE_LIST_OBJECT_FIELDS)
#undef MORVANE_SCENE_LIST_OBJECT_FIELDS
};

struct SceneListInput {
#define MORVANE_SCENE_LIST_INPUT_FIELDS(F, E) F(gat1400::SceneListObject, SceneListObject)
  MORVANE_FIELDS(SceneListInput, MORVANE_SCENE_LIST_INPUT_FIELDS)
#undef MORVANE_SCENE_LIST_INPUT_FIELDS
};

}  // namespace morvane::gat1400
