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

// An entry for an object refused whole: StatusCode 1 with `text`.
ResponseStatusObject RefusedEntry(const Objects& objects, std::string id, std::string_view text) {
  ResponseStatusObject entry = NewStatusEntry(std::move(id), objects.Now());
  entry.StatusCode = 1;
  entry.StatusString = std::string(text);
  return entry;
}

// An entry for a list element that holds no object (a JSON null): nothing is stored.
ResponseStatusObject MissingObjectEntry(const Objects& objects) {
  return RefusedEntry(objects, "", web::ErrBadRequest.Message());
}

// The entry of one analysed object, and whether the object now counts in its owner's day: it
// was stored as a new row, or over a row created before today (one of today counts already).
struct Taken {
  ResponseStatusObject entry;
  bool counted = false;
};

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
Taken CollectAnalysed(const Objects& objects, typename Kind::Object& object,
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
  if (entry.StatusCode != 0) return {std::move(entry), false};
  if (!replaced) return {std::move(entry), true};
  RemoveLeftBehind(objects, Kind::kCollectLog, *replaced, row);
  const bool earlier_day = replaced->CreatedAt < DayBounds(row.CreatedAt.time_point()).first;
  return {std::move(entry), earlier_day};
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
Intake Objects::Ingest(UploadList& list, std::string_view owner, int64_t allowance) const {
  using Kind = kinds::ByUpload<UploadList>;
  ResponseStatusObjects entries;
  int64_t counted = 0;
  if constexpr (requires { typename Kind::FindInput; }) {
    auto& items = Kind::Items(Kind::Listed(list));
    entries.reserve(items.size());
    for (auto& object : items) {
      if (!object) {
        entries.push_back(MissingObjectEntry(*this));
      } else if (allowance >= 0 && counted >= allowance) {
        entries.push_back(RefusedEntry(*this, Kind::ID(*object), kMsgCapReached));
      } else {
        Taken taken = CollectAnalysed<Kind>(*this, *object, owner);
        counted += taken.counted;
        entries.push_back(std::move(taken.entry));
      }
    }
  } else {
    auto& items = Kind::Items(list);
    entries.reserve(items.size());
    for (auto& object : items) entries.push_back(CollectInPlace<Kind>(*this, object, owner));
  }
  return {StatusList(std::move(entries)), counted};
}

template <class UploadList>
ResponseStatusListOutput Objects::Collect(UploadList& list, std::string_view owner) const {
  return Ingest(list, owner, -1).out;
}

int64_t Objects::StoreReceived(SubscribeNotificationObject& notification, std::string_view owner,
                               const Allow& allow) const {
  // Only the list that InfoIDs names is stored, and of it only what was stored goes on: a
  // refused object, such as one whose ID another sender holds, is not the sender's to forward.
  int64_t counted = 0;
  kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    auto& list = notification.*Kind::kNotified;
    if (!list || notification.InfoIDs != Kind::kInfoIDs) return;
    auto& items = Kind::Items(Kind::Listed(*list));
    const auto objects =
        std::count_if(items.begin(), items.end(), [](const auto& object) { return bool(object); });
    Intake intake = Ingest(*list, owner, allow ? allow(objects) : -1);
    counted = intake.counted;
    KeepStored(items, intake.out.ResponseStatusListObject.ResponseStatusObject);
  });
  return counted;
}

#define MORVANE_INSTANTIATE(Kind)                                                                \
  template Intake Objects::Ingest(kinds::Kind::UploadList&, std::string_view, int64_t) const;    \
  template ResponseStatusListOutput Objects::Collect(kinds::Kind::UploadList&, std::string_view) \
      const;
MORVANE_ANALYSED_KINDS(MORVANE_INSTANTIATE)
MORVANE_INSTANTIATE(Scenes)
MORVANE_INSTANTIATE(Things)
MORVANE_INSTANTIATE(Dispositions)
#undef MORVANE_INSTANTIATE

}  // namespace morvane::gat1400
