// What the view library's ingestion, queries and deletions need to know of each kind of
// analysed object (faces, persons, motor and non-motor vehicles): its ID, its images, how its
// image files are named, its row and the store operations that keep the row, and the texts it
// logs under. One traits record per kind; the operations are written once over them.
//
// Internal to the Core's object operations. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/storer.h"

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

struct Faces {
  using Object = FaceObject;
  using Row = Face;
  using ListObject = FaceListObject;
  static constexpr std::string_view kCollectLog = "CollectFaces";
  static constexpr std::string_view kFindLog = "FindFaces";
  static constexpr DeleteTexts kDelete{"DelFaces", "faceDelete local failed", "GetFace failed",
                                       "delete  face local ", "DelFace"};
  // A failed read in the one-ID deletion marks the entry failed.
  static constexpr bool kOneReadFails = false;

  static const std::string& ID(const Object& o) { return o.FaceID; }
  static SubImageInfos& Images(Object& o) { return o.SubImageList.SubImageInfoObject; }
  static Result<std::string> FileName(std::string_view hour, const SubImageInfo& image) {
    return ImageFileName(hour, image.ImageID, image.Type, image.FileFormat);
  }
  static void FillRow(Row& row, const Object& o) { row.DeviceID = o.DeviceID; }
  static auto& Items(ListObject& list) { return list.FaceObject; }

  static Status Save(Storer& s, const Row& row) { return s.SaveFace(row); }
  static Result<Row> Get(Storer& s, std::string_view id) { return s.GetFace(id); }
  static Status Del(Storer& s, std::string_view id) { return s.DelFace(id); }
};

struct Persons {
  using Object = PersonObject;
  using Row = Person;
  using ListObject = PersonListObject;
  static constexpr std::string_view kCollectLog = "CollectPersons";
  static constexpr std::string_view kFindLog = "FindPersons";
  static constexpr DeleteTexts kDelete{"DelPersons", "delete person local failed",
                                       "get person failed", "delete person local failed",
                                       "DelPerson"};
  static constexpr bool kOneReadFails = false;

  static const std::string& ID(const Object& o) { return o.PersonID; }
  static SubImageInfos& Images(Object& o) { return o.SubImageList.SubImageInfoObject; }
  static Result<std::string> FileName(std::string_view hour, const SubImageInfo& image) {
    return ImageFileName(hour, image.ImageID, image.Type, image.FileFormat);
  }
  static void FillRow(Row& row, const Object& o) { row.DeviceID = o.DeviceID; }
  static auto& Items(ListObject& list) { return list.PersonObject; }

  static Status Save(Storer& s, const Row& row) { return s.SavePerson(row); }
  static Result<Row> Get(Storer& s, std::string_view id) { return s.GetPerson(id); }
  static Status Del(Storer& s, std::string_view id) { return s.DelPerson(id); }
};

struct MotorVehicles {
  using Object = MotorVehicleObject;
  using Row = MotorVehicle;
  using ListObject = MotorVehicleListObject;
  static constexpr std::string_view kCollectLog = "CollectMotorVehicle";
  static constexpr std::string_view kFindLog = "FindMotorVehicles";
  static constexpr DeleteTexts kDelete{"DelMotorVehicles", "delete local image failed",
                                       "DelMotorVehicles", "delete local image failed",
                                       "DelMotorVehicle"};
  static constexpr bool kOneReadFails = true;

  static const std::string& ID(const Object& o) { return o.MotorVehicleID; }
  static SubImageInfos& Images(Object& o) { return o.SubImageList.SubImageInfoObject; }
  static Result<std::string> FileName(std::string_view hour, const SubImageInfo& image) {
    return ImageFileName(hour, image.ImageID, image.Type, image.FileFormat);
  }
  static void FillRow(Row& row, const Object& o) {
    row.DeviceID = o.DeviceID;
    row.PlateNo = o.PlateNo;
  }
  static auto& Items(ListObject& list) { return list.MotorVehicleObject; }

  static Status Save(Storer& s, const Row& row) { return s.SaveMotorVehicle(row); }
  static Result<Row> Get(Storer& s, std::string_view id) { return s.GetMotorVehicle(id); }
  static Status Del(Storer& s, std::string_view id) { return s.DelMotorVehicle(id); }
};

struct NonMotorVehicles {
  using Object = NonMotorVehicleObject;
  using Row = NonMotorVehicle;
  using ListObject = NonMotorVehicleListObject;
  // Non-motor vehicles log their ingestion under the motor vehicles' text.
  static constexpr std::string_view kCollectLog = "CollectMotorVehicle";
  static constexpr std::string_view kFindLog = "FindNonMotorVehicles";
  static constexpr DeleteTexts kDelete{
      "DelNonMotorVehicles", "delete local NonMotorVehicles failed", "GetNonMotorVehicle failed",
      "delete local nonMotorVehicle failed", "DelNonMotorVehicle"};
  static constexpr bool kOneReadFails = false;

  static const std::string& ID(const Object& o) { return o.NonMotorVehicleID; }
  static SubImageInfos& Images(Object& o) { return o.SubImageList.SubImageInfoObject; }
  // Their file names carry no image type.
  static Result<std::string> FileName(std::string_view hour, const SubImageInfo& image) {
    return ImageFileNameWithoutType(hour, image.ImageID, image.FileFormat);
  }
  static void FillRow(Row& row, const Object& o) { row.DeviceID = o.DeviceID; }
  static auto& Items(ListObject& list) { return list.NonMotorVehicleObject; }

  static Status Save(Storer& s, const Row& row) { return s.SaveNonMotorVehicle(row); }
  static Result<Row> Get(Storer& s, std::string_view id) { return s.GetNonMotorVehicle(id); }
  static Status Del(Storer& s, std::string_view id) { return s.DelNonMotorVehicle(id); }
};

}  // namespace morvane::gat1400::kinds
