// Ingestion. Analysed kinds: each object's images become files, the object becomes a row
// holding a copy whose images name those files, and the caller's list keeps the uploaded image
// data for forwarding. In-place kinds keep no copy: a written image's Data becomes the file's
// path in the caller's object itself, and the row stores the object as it then is, so the
// list that is forwarded carries paths instead of image data.
//
// What another owner stored is never changed: rows are saved only over a row of the same owner
// (the store decides that in the same statement that writes), and every image gets a file of
// its own, created new (object_files.h), so no upload ever writes over a stored file. Each row
// records the files that its object's upload wrote; when an owner's upload replaces its stored
// row, the files of that row (as the save found it, under the row's lock) which the new one
// does not hold are removed once the save is done.
// The common upload, of a new ID with new file names, reads nothing.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/object_files.h"
#include "internal/core/gat1400/objects/object_results.h"
#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/objects/written_files.h"

namespace morvane::gat1400 {
namespace {

// An image of the caller's object whose file was written, and what it held before: its
// StoragePath (analysed kinds) or its Data (in-place kinds). An entry that fails removes the
// file again.
struct WrittenImage {
  size_t index;
  std::string before;
};

// Uploaded text as an image keeps it when its file was not written: empty when it names a
// place in the image folder in any spelling. Kept, such a text would be taken for a stored
// file's path where the image travels on (a resend reads the file it names).
std::string Kept(const Objects& objects, std::string text) {
  return objects.filer().Names(text) ? std::string() : std::move(text);
}

// An entry for a list element that holds no object (a JSON null): nothing is stored.
ResponseStatusObject MissingObjectEntry(const Objects& objects) {
  ResponseStatusObject entry = NewStatusEntry("", objects.Now());
  entry.StatusCode = 1;
  entry.StatusString = web::ErrBadRequest.Message();
  return entry;
}

// Saves the row; when the save fails or finds the ID stored for another owner, marks the
// entry and lets `undo` remove the files.
template <class Save, class Undo>
ResponseStatusObject SaveOrUndo(const Objects& objects, const std::string& id, std::string_view log,
                                Save&& save, Undo&& undo) {
  ResponseStatusObject entry = NewStatusEntry(id, objects.Now());
  std::string refusal;
  auto saved = save();
  if (!saved) {
    objects.log().Error(log, {{"err", saved.error()}});
    refusal = web::ErrStore.Message();
  } else if (*saved == Saved::kOtherOwner) {
    refusal = kObjectIDTaken;
    objects.log().Warn(log, {{"id", id}, {"err", refusal}});
  }
  if (refusal.empty()) return entry;
  entry.StatusCode = 1;
  entry.StatusString = std::move(refusal);
  undo();
  return entry;
}

// After `row` replaced the object's stored row `replaced`: removes the files that the replaced
// row recorded and the new one does not hold. Its upload wrote them, and no row names them
// any more.
template <class Row>
void RemoveLeftBehind(const Objects& objects, std::string_view log, const Row& replaced,
                      const Row& row) {
  const std::vector<std::string> held = WrittenFilesOf(row);
  for (const std::string& path : WrittenFilesOf(replaced)) {
    if (std::find(held.begin(), held.end(), path) != held.end()) continue;
    if (auto removed = objects.filer().Delete(path); !removed) {
      objects.log().Error(log, {{"err", removed.error()}});
    }
  }
}

template <class Kind>
ResponseStatusObject CollectAnalysed(const Objects& objects, typename Kind::Object& object,
                                     std::string_view owner) {
  using Object = typename Kind::Object;
  SubImageInfos& images = Kind::Images(object);

  // The stored copy is made without the images, so the uploaded data is never copied.
  SubImageInfos uploaded = std::move(images);
  Object stored = object;
  images = std::move(uploaded);
  SubImageInfos& stored_images = Kind::Images(stored);
  stored_images.reserve(images.size());

  ObjectFiles files(objects, Kind::ID(object), owner);
  std::vector<WrittenImage> written;
  for (size_t i = 0; i < images.size(); ++i) {
    SubImageInfo& image = images[i];
    std::string data = std::move(image.Data);
    stored_images.push_back(image);
    image.Data = std::move(data);
    SubImageInfo& copy = stored_images.back();

    auto name = Kind::FileName(HourFolder(objects.Now()), image);
    auto path =
        name ? files.Write(image.Data, *name) : Result<std::string>(Unexpected(name.error()));
    if (!path) {
      objects.log().Error(Kind::kCollectLog, {{"err", path.error()}});
      image.Data = Kept(objects, std::move(image.Data));
      image.StoragePath = Kept(objects, std::move(image.StoragePath));
      copy.Data = image.Data;
      copy.StoragePath = image.StoragePath;
      continue;
    }
    written.push_back({i, image.StoragePath});
    copy.Data = *path;
    copy.StoragePath = *path;
    image.StoragePath = std::move(*path);
  }

  typename Kind::Row row;
  row.ID = Kind::ID(object);
  row.CreatedAt = row.UpdatedAt = timeutil::Time(objects.Now());
  Kind::FillRow(row, object);
  row.OwnerID = owner;
  row.Files = files.written();
  row.Ext = std::move(stored);

  std::optional<typename Kind::Row> replaced;
  ResponseStatusObject entry = SaveOrUndo(
      objects, Kind::ID(object), Kind::kCollectLog,
      [&] {
        auto saved = objects.store().Rows<Kind>().Save(row);
        if (saved) replaced = std::move(saved->replaced);
        return saved;
      },
      [&] {
        // Nothing refers to the files of an object that was not stored.
        for (const WrittenImage& w : written) {
          SubImageInfo& image = images[w.index];
          if (auto removed = objects.filer().Delete(image.StoragePath); !removed) {
            objects.log().Error(Kind::kCollectLog, {{"err", removed.error()}});
          }
          image.StoragePath = Kept(objects, w.before);
        }
      });
  if (replaced) RemoveLeftBehind(objects, Kind::kCollectLog, *replaced, row);
  return entry;
}

template <class Kind>
ResponseStatusObject CollectInPlace(const Objects& objects, typename Kind::Object& object,
                                    std::string_view owner) {
  auto& images = object.SubImageList.SubImageInfoObject;
  ObjectFiles files(objects, Kind::ID(object), owner);
  std::vector<WrittenImage> written;
  for (size_t i = 0; i < images.size(); ++i) {
    auto& image = images[i];
    auto name =
        ImageFileName(HourFolder(objects.Now()), image.ImageID, image.Type, image.FileFormat);
    auto path =
        name ? files.Write(image.Data, *name) : Result<std::string>(Unexpected(name.error()));
    if (!path) {
      objects.log().Error(Kind::kCollectLog, {{"err", path.error()}});
      image.Data = Kept(objects, std::move(image.Data));
      image.StoragePath = Kept(objects, std::move(image.StoragePath));
      continue;
    }
    written.push_back({i, std::move(image.Data)});
    image.Data = std::move(*path);
  }
  typename Kind::Row row;
  Kind::FillRow(row, owner);
  row.ID = Kind::ID(object);
  row.CreatedAt = row.UpdatedAt = timeutil::Time(objects.Now());
  row.OwnerID = owner;
  row.Files = files.written();
  row.Ext = object;
  std::optional<typename Kind::Row> replaced;
  ResponseStatusObject entry = SaveOrUndo(
      objects, Kind::ID(object), Kind::kCollectLog,
      [&] {
        auto saved = Kind::Save(objects.store(), row);
        if (saved) replaced = std::move(saved->replaced);
        return saved;
      },
      [&] {
        // When the object is not stored, its new files go and the images get their uploaded
        // data back.
        for (WrittenImage& w : written) {
          auto& image = images[w.index];
          if (auto removed = objects.filer().Delete(image.Data); !removed) {
            objects.log().Error(Kind::kCollectLog, {{"err", removed.error()}});
          }
          image.Data = Kept(objects, std::move(w.before));
        }
      });
  if (replaced) RemoveLeftBehind(objects, Kind::kCollectLog, *replaced, row);
  return entry;
}

}  // namespace

template <class UploadList>
ResponseStatusListOutput Objects::Collect(UploadList& list, std::string_view owner) const {
  using Kind = kinds::ByUpload<UploadList>;
  ResponseStatusObjects entries;
  if constexpr (requires { typename Kind::FindInput; }) {
    auto& items = Kind::Items(Kind::Listed(list));
    entries.reserve(items.size());
    for (auto& object : items) {
      entries.push_back(object ? CollectAnalysed<Kind>(*this, *object, owner)
                               : MissingObjectEntry(*this));
    }
  } else {
    auto& items = Kind::Items(list);
    entries.reserve(items.size());
    for (auto& object : items) entries.push_back(CollectInPlace<Kind>(*this, object, owner));
  }
  return StatusList(std::move(entries));
}

void Objects::StoreReceived(SubscribeNotificationObject& notification,
                            std::string_view owner) const {
  // Only the list that InfoIDs names is stored, and of it only what was stored goes on: a
  // refused object, such as one whose ID another sender holds, is not the sender's to forward.
  kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    auto& list = notification.*Kind::kNotified;
    if (!list || notification.InfoIDs != Kind::kInfoIDs) return;
    auto out = Collect(*list, owner);
    KeepStored(Kind::Items(Kind::Listed(*list)), out.ResponseStatusListObject.ResponseStatusObject);
  });
}

#define MORVANE_INSTANTIATE(Kind)                                                                \
  template ResponseStatusListOutput Objects::Collect(kinds::Kind::UploadList&, std::string_view) \
      const;
MORVANE_ANALYSED_KINDS(MORVANE_INSTANTIATE)
MORVANE_INSTANTIATE(Scenes)
MORVANE_INSTANTIATE(Things)
MORVANE_INSTANTIATE(Dispositions)
#undef MORVANE_INSTANTIATE

}  // namespace morvane::gat1400
