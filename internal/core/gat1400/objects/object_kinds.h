// The table of object kinds: what the view library's ingestion, queries, deletions, retention,
// statistics and store need to know of each kind of object it keeps. One traits record per
// kind; every operation over the kinds is written once against these records, and `Analysed`
// and `InPlace` list them, so adding a kind means adding its record and naming it there.
//
// Analysed kinds (faces, persons, motor and non-motor vehicles) keep a stored copy whose
// images name their files, are queried, deleted, counted and expire. In-place kinds (scenes,
// things, dispositions) store the uploaded object with its image data replaced by the paths.
//
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/logger/level.h"

namespace morvane::gat1400::kinds {

// The log texts of one kind's deletions. `list_row` covers a failed read and a failed row
// delete of the list operation; `one_read`, `one_file` and `one_row` belong to the operation
// on one ID.
struct DeleteTexts {
  std::string_view list_row;
  std::string_view list_file;
  std::string_view one_read;
  std::string_view one_file;
  std::string_view one_row;
};

// A kind's retention: the task that runs it, the message of a failed read, the level of the
// line naming each removed file, and the message of a failed row delete.
struct RetentionTexts {
  std::string_view task;
  std::string_view read_failed;
  logger::Level path_level;
  std::string_view row_failed;
};

// A line of the statistics: its "tag" and "title".
struct StatisticsLine {
  std::string_view tag;
  std::string_view title;
};

// What the four analysed kinds share: their images and how the list is uploaded.
template <class ObjectT, class RowT, class ListObjectT, class UploadListT, class FindInputT>
struct AnalysedKind {
  using Object = ObjectT;
  using Row = RowT;
  using ListObject = ListObjectT;
  using UploadList = UploadListT;
  using FindInput = FindInputT;
  // Uploads of these kinds count against the sender's daily cap.
  static constexpr bool kCounted = true;

  static SubImageInfos& Images(Object& o) { return o.SubImageList.SubImageInfoObject; }
  static Result<std::string> FileName(std::string_view hour, const SubImageInfo& image) {
    return ImageFileName(hour, image.ImageID, image.Type, image.FileFormat);
  }
  static void FillRow(Row& row, const Object& o) { row.DeviceID = o.DeviceID; }
};

struct Faces : AnalysedKind<FaceObject, Face, FaceListObject, FaceList, FindFacesInput> {
  static constexpr auto kNotified = &SubscribeNotificationObject::FaceObjectList;
  static constexpr std::string_view kInfoIDs = "FaceObjectList";
  static constexpr std::string_view kCollectLog = "CollectFaces";
  static constexpr std::string_view kFindLog = "FindFaces";
  static constexpr DeleteTexts kDelete{"DelFaces", "faceDelete local failed", "GetFace failed",
                                       "delete  face local ", "DelFace"};
  // A failed read in the one-ID deletion marks the entry failed.
  static constexpr bool kOneReadFails = false;
  static constexpr RetentionTexts kRetention{"CleanFace", "FindFaceByExpire", logger::Level::kDebug,
                                             "DelPersonsByExpire"};
  static constexpr StatisticsLine kStatistics{"face", "人脸"};

  static const std::string& ID(const Object& o) { return o.FaceID; }
  static auto& Items(ListObject& list) { return list.FaceObject; }
  static ListObject& Listed(UploadList& list) { return list.FaceListObject; }
};

struct Persons
    : AnalysedKind<PersonObject, Person, PersonListObject, PersonListInput, FindPersonsInput> {
  static constexpr auto kNotified = &SubscribeNotificationObject::PersonObjectList;
  static constexpr std::string_view kInfoIDs = "PersonObjectList";
  static constexpr std::string_view kCollectLog = "CollectPersons";
  static constexpr std::string_view kFindLog = "FindPersons";
  static constexpr DeleteTexts kDelete{"DelPersons", "delete person local failed",
                                       "get person failed", "delete person local failed",
                                       "DelPerson"};
  static constexpr bool kOneReadFails = false;
  static constexpr RetentionTexts kRetention{"CleanPerson", "GetFaceByExpire", logger::Level::kInfo,
                                             "DelPersonsByExpire"};
  static constexpr StatisticsLine kStatistics{"person", "人员"};

  static const std::string& ID(const Object& o) { return o.PersonID; }
  static auto& Items(ListObject& list) { return list.PersonObject; }
  static ListObject& Listed(UploadList& list) { return list.PersonListObject; }
};

struct MotorVehicles : AnalysedKind<MotorVehicleObject, MotorVehicle, MotorVehicleListObject,
                                    MotorVehiclesListInput, FindMotorVehicleInput> {
  static constexpr auto kNotified = &SubscribeNotificationObject::MotorVehicleObjectList;
  static constexpr std::string_view kInfoIDs = "MotorVehicleObjectList";
  static constexpr std::string_view kCollectLog = "CollectMotorVehicle";
  static constexpr std::string_view kFindLog = "FindMotorVehicles";
  static constexpr DeleteTexts kDelete{"DelMotorVehicles", "delete local image failed",
                                       "DelMotorVehicles", "delete local image failed",
                                       "DelMotorVehicle"};
  static constexpr bool kOneReadFails = true;
  static constexpr RetentionTexts kRetention{"CleanMotorVehicle", "GetMotorVehicleByExpire",
                                             logger::Level::kInfo, "DelMotorVehicleByExpire"};
  static constexpr StatisticsLine kStatistics{"motor_vehicle", "机动车"};

  static const std::string& ID(const Object& o) { return o.MotorVehicleID; }
  static auto& Items(ListObject& list) { return list.MotorVehicleObject; }
  static ListObject& Listed(UploadList& list) { return list.MotorVehicleListObject; }
  static void FillRow(Row& row, const Object& o) {
    row.DeviceID = o.DeviceID;
    row.PlateNo = o.PlateNo;
  }
};

struct NonMotorVehicles
    : AnalysedKind<NonMotorVehicleObject, NonMotorVehicle, NonMotorVehicleListObject,
                   NonMotorVehiclesList, FindNonMotorVehiclesInput> {
  static constexpr auto kNotified = &SubscribeNotificationObject::NonMotorVehicleObjectList;
  static constexpr std::string_view kInfoIDs = "NonMotorVehicleObjectList";
  // Non-motor vehicles log their ingestion under the motor vehicles' text.
  static constexpr std::string_view kCollectLog = "CollectMotorVehicle";
  static constexpr std::string_view kFindLog = "FindNonMotorVehicles";
  static constexpr DeleteTexts kDelete{
      "DelNonMotorVehicles", "delete local NonMotorVehicles failed", "GetNonMotorVehicle failed",
      "delete local nonMotorVehicle failed", "DelNonMotorVehicle"};
  static constexpr bool kOneReadFails = false;
  static constexpr RetentionTexts kRetention{"CleanNoneMotorVehicle", "GetNonMotorVehicleByExpire",
                                             logger::Level::kDebug, "DelMotorVehicleByExpire"};
  static constexpr StatisticsLine kStatistics{"non_motor_vehicle", "非机动车"};

  static const std::string& ID(const Object& o) { return o.NonMotorVehicleID; }
  static auto& Items(ListObject& list) { return list.NonMotorVehicleObject; }
  static ListObject& Listed(UploadList& list) { return list.NonMotorVehicleListObject; }
  // Their file names carry no image type.
  static Result<std::string> FileName(std::string_view hour, const SubImageInfo& image) {
    return ImageFileNameWithoutType(hour, image.ImageID, image.FileFormat);
  }
};

// Scenes, things and dispositions: the row keeps the uploaded object itself, and the store
// (an ObjectStorer) keeps each kind's rows with operations of its own.
template <class ObjectT, class RowT, class UploadListT, auto kSave, auto kGet>
struct InPlaceKind {
  using Object = ObjectT;
  using Row = RowT;
  using UploadList = UploadListT;
  // Uploads of these kinds do not count against the daily cap.
  static constexpr bool kCounted = false;
  // Result<SavedOver<Row>>: Saved::kOtherOwner when the stored row belongs to another owner.
  template <class Store>
  static auto Save(Store& store, const Row& row) {
    return kSave(store, row);
  }
  // Result<Row>: an empty row when none is stored.
  template <class Store>
  static auto Get(Store& store, std::string_view id) {
    return kGet(store, id);
  }
  // Scenes and things are stored with their sender as their device.
  static void FillRow(Row& row, std::string_view sender) { row.DeviceID = sender; }
};

inline constexpr auto kSaveScene = [](auto& store, const Scene& row) {
  return store.SaveScene(row);
};
inline constexpr auto kSaveThing = [](auto& store, const Thing& row) {
  return store.SaveThing(row);
};
inline constexpr auto kSaveDisposition = [](auto& store, const Disposition& row) {
  return store.SaveDisposition(row);
};
inline constexpr auto kGetScene = [](auto& store, std::string_view id) {
  return store.GetScene(id);
};
inline constexpr auto kGetThing = [](auto& store, std::string_view id) {
  return store.GetThing(id);
};
inline constexpr auto kGetDisposition = [](auto& store, std::string_view id) {
  return store.GetDisposition(id);
};

struct Scenes : InPlaceKind<SceneObject, Scene, SceneListInput, kSaveScene, kGetScene> {
  static constexpr auto kNotified = &SubscribeNotificationObject::SceneObjectList;
  static constexpr std::string_view kInfoIDs = "SceneObjectList";
  static constexpr std::string_view kCollectLog = "CollectScene";
  static const std::string& ID(const Object& o) { return o.SceneID; }
  static auto& Items(UploadList& list) { return list.SceneListObject.SceneObject; }
};

struct Things : InPlaceKind<ThingObject, Thing, ThingListInput, kSaveThing, kGetThing> {
  static constexpr auto kNotified = &SubscribeNotificationObject::ThingObjectList;
  static constexpr std::string_view kInfoIDs = "ThingObjectList";
  static constexpr std::string_view kCollectLog = "CollectThing";
  static const std::string& ID(const Object& o) { return o.ThingID; }
  static auto& Items(UploadList& list) { return list.ThingListObject.ThingObject; }
};

// Dispositions are not uploaded through the notification path.
struct Dispositions : InPlaceKind<DispositionObject, Disposition, DispositionList, kSaveDisposition,
                                  kGetDisposition> {
  static constexpr std::string_view kCollectLog = "Dispositions";
  static const std::string& ID(const Object& o) { return o.DispositionID; }
  static auto& Items(UploadList& list) { return list.DispositionListObject.DispositionObject; }
  // Received from a device or lower platform: not from above, not yet sent anywhere.
  static void FillRow(Row& row, std::string_view) {
    row.IsUP = false;
    row.TryCount = 0;
  }
};

namespace detail {
template <template <class> class Match, class... Kinds>
struct FindIn {
  using type = void;
};
template <template <class> class Match, class Kind, class... Rest>
struct FindIn<Match, Kind, Rest...> {
  using type = std::conditional_t<Match<Kind>::value, Kind, typename FindIn<Match, Rest...>::type>;
};
template <class UploadList>
struct UploadedAs {
  template <class Kind>
  using Match = std::is_same<UploadList, typename Kind::UploadList>;
};
template <class FindInput>
struct QueriedWith {
  template <class Kind>
  using Match = std::is_same<FindInput, typename Kind::FindInput>;
};
}  // namespace detail

// A list of kinds, and the ways to apply something to each.
template <class... Kinds>
struct List;
namespace detail {
template <class L>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<List<First, Rest...>> {
  using type = List<Rest...>;
};
}  // namespace detail

template <class... Kinds>
struct List {
  // Calls `f(Kind{})` for each kind in order.
  template <class F>
  static void ForEach(F&& f) {
    (f(Kinds{}), ...);
  }
  // std::tuple<T<Kind>...>.
  template <template <class> class T>
  using Each = std::tuple<T<Kinds>...>;
  // The first kind K for which Match<K>::value holds; void when none does.
  template <template <class> class Match>
  using Find = typename detail::FindIn<Match, Kinds...>::type;
  template <class... More>
  using With = List<Kinds..., More...>;
};

// The analysed kinds in the order of the statistics: the one list of them. The macro form
// serves the explicit instantiations of the operations written over the kinds.
#define MORVANE_ANALYSED_KINDS(X) X(Faces) X(Persons) X(MotorVehicles) X(NonMotorVehicles)
#define MORVANE_KIND_TYPE(Kind) , Kind
using Analysed = detail::DropFirst<List<void MORVANE_ANALYSED_KINDS(MORVANE_KIND_TYPE)>>::type;
#undef MORVANE_KIND_TYPE
using Uploaded = Analysed::With<Scenes, Things, Dispositions>;

// The kind uploaded as `UploadList`, and the analysed kind queried with `FindInput`.
template <class UploadList>
using ByUpload = Uploaded::Find<detail::UploadedAs<UploadList>::template Match>;
template <class FindInput>
using ByFindInput = Analysed::Find<detail::QueriedWith<FindInput>::template Match>;

}  // namespace morvane::gat1400::kinds
