// Ingestion of faces, persons, motor and non-motor vehicles: each object's images become files,
// the object becomes a row holding a copy whose images name those files, and the caller's
// list keeps the uploaded image data for forwarding.
#include <utility>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/objects/object_kinds.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

// An image of the caller's object whose file was written, and its StoragePath as uploaded.
struct WrittenImage {
  size_t index;
  std::string uploaded_storage_path;
};

// An entry for a list element that holds no object (a JSON null): nothing is stored.
ResponseStatusObject MissingObjectEntry(const Core& core) {
  ResponseStatusObject entry = NewStatusEntry("", core.Now());
  entry.StatusCode = 1;
  entry.StatusString = web::ErrBadRequest.Message();
  return entry;
}

template <class Kind>
ResponseStatusObject CollectOne(const Core& core, typename Kind::Object& object) {
  using Object = typename Kind::Object;
  using Row = typename Kind::Row;
  SubImageInfos& images = Kind::Images(object);

  // The stored copy is made without the images, so the uploaded data is never copied.
  SubImageInfos uploaded = std::move(images);
  Object stored = object;
  images = std::move(uploaded);
  SubImageInfos& stored_images = Kind::Images(stored);
  stored_images.reserve(images.size());

  std::vector<WrittenImage> written;
  for (size_t i = 0; i < images.size(); ++i) {
    SubImageInfo& image = images[i];
    std::string data = std::move(image.Data);
    stored_images.push_back(image);
    image.Data = std::move(data);
    SubImageInfo& copy = stored_images.back();

    auto name = Kind::FileName(HourFolder(core.Now()), image);
    Result<std::string> path =
        name ? core.WriteFile(image.Data, *name) : Result<std::string>(Unexpected(name.error()));
    if (!path) {
      logger::Default().Error(Kind::kCollectLog, {{"err", path.error()}});
      copy.Data = image.Data;
      continue;
    }
    written.push_back({i, image.StoragePath});
    copy.Data = *path;
    copy.StoragePath = *path;
    image.StoragePath = std::move(*path);
  }

  Row row;
  row.ID = Kind::ID(object);
  row.CreatedAt = row.UpdatedAt = timeutil::Time(core.Now());
  Kind::FillRow(row, object);
  row.Ext = std::move(stored);

  ResponseStatusObject entry = NewStatusEntry(Kind::ID(object), core.Now());
  if (auto st = Kind::Save(core.storer(), row); !st) {
    logger::Default().Error(Kind::kCollectLog, {{"err", st.error()}});
    entry.StatusCode = 1;
    entry.StatusString = web::ErrStore.Message();
    // Nothing refers to the files of an object that was not stored.
    for (const WrittenImage& w : written) {
      SubImageInfo& image = images[w.index];
      if (auto removed = core.filer().Delete(image.StoragePath); !removed) {
        logger::Default().Error(Kind::kCollectLog, {{"err", removed.error()}});
      }
      image.StoragePath = w.uploaded_storage_path;
    }
  }
  return entry;
}

template <class Kind>
ResponseStatusListOutput CollectAll(const Core& core, typename Kind::ListObject& list) {
  auto& objects = Kind::Items(list);
  ResponseStatusObjects entries;
  entries.reserve(objects.size());
  for (auto& object : objects) {
    entries.push_back(object ? CollectOne<Kind>(core, *object) : MissingObjectEntry(core));
  }
  return StatusList(std::move(entries));
}

}  // namespace

ResponseStatusListOutput Core::CollectFaces(FaceList& list, std::string_view,
                                            const config::Gat1400&) const {
  return CollectAll<kinds::Faces>(*this, list.FaceListObject);
}

ResponseStatusListOutput Core::CollectPersons(PersonListInput& list, std::string_view,
                                              const config::Gat1400&) const {
  return CollectAll<kinds::Persons>(*this, list.PersonListObject);
}

ResponseStatusListOutput Core::CollectMotorVehicle(MotorVehiclesListInput& list, std::string_view,
                                                   const config::Gat1400&) const {
  return CollectAll<kinds::MotorVehicles>(*this, list.MotorVehicleListObject);
}

ResponseStatusListOutput Core::CollectNonMotorVehicle(NonMotorVehiclesList& list, std::string_view,
                                                      const config::Gat1400&) const {
  return CollectAll<kinds::NonMotorVehicles>(*this, list.NonMotorVehicleListObject);
}

}  // namespace morvane::gat1400
