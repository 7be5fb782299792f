// Ingestion of scenes, things and dispositions. These keep no stored copy: a written image's
// Data becomes the file's path in the caller's object itself, and the row stores the object
// as it then is, so the list that is forwarded carries paths instead of image data.
#include <utility>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

// An image whose Data was replaced by its file's path, and the data as uploaded.
struct ReplacedData {
  size_t index;
  std::string uploaded;
};

template <class Images>
std::vector<ReplacedData> WriteImages(const Core& core, Images& images, std::string_view log) {
  std::vector<ReplacedData> replaced;
  for (size_t i = 0; i < images.size(); ++i) {
    auto& image = images[i];
    auto name = core.Filename(image.ImageID, image.FileFormat, image.Type);
    Result<std::string> path =
        name ? core.WriteFile(image.Data, *name) : Result<std::string>(Unexpected(name.error()));
    if (!path) {
      logger::Default().Error(log, {{"err", path.error()}});
      continue;
    }
    replaced.push_back({i, std::move(image.Data)});
    image.Data = std::move(*path);
  }
  return replaced;
}

// After a failed save: the files go and the images get their uploaded data back.
template <class Images>
void UndoWrites(const Core& core, Images& images, std::vector<ReplacedData>& replaced,
                std::string_view log) {
  for (ReplacedData& r : replaced) {
    auto& image = images[r.index];
    if (auto removed = core.filer().Delete(image.Data); !removed) {
      logger::Default().Error(log, {{"err", removed.error()}});
    }
    image.Data = std::move(r.uploaded);
  }
}

template <class Object, class Row, class Save>
ResponseStatusObject CollectInPlace(const Core& core, Object& object, const std::string& id,
                                    Row row, std::string_view log, Save&& save) {
  auto& images = object.SubImageList.SubImageInfoObject;
  auto replaced = WriteImages(core, images, log);
  row.ID = id;
  row.CreatedAt = row.UpdatedAt = timeutil::Time(core.Now());
  row.Ext = object;
  ResponseStatusObject entry = NewStatusEntry(id, core.Now());
  if (auto st = save(row); !st) {
    logger::Default().Error(log, {{"err", st.error()}});
    entry.StatusCode = 1;
    entry.StatusString = web::ErrStore.Message();
    UndoWrites(core, images, replaced, log);
  }
  return entry;
}

}  // namespace

ResponseStatusObjects Core::CollectScenes(SceneListInput& list, std::string_view device_id) const {
  auto& scenes = list.SceneListObject.SceneObject;
  ResponseStatusObjects entries;
  entries.reserve(scenes.size());
  for (SceneObject& scene : scenes) {
    Scene row;
    row.DeviceID = device_id;
    entries.push_back(CollectInPlace(*this, scene, scene.SceneID, std::move(row), "CollectScene",
                                     [this](const Scene& r) { return storer().SaveScene(r); }));
  }
  return entries;
}

ResponseStatusListOutput Core::CollectThing(ThingListInput& list,
                                            std::string_view device_id) const {
  auto& things = list.ThingListObject.ThingObject;
  ResponseStatusObjects entries;
  entries.reserve(things.size());
  for (ThingObject& thing : things) {
    Thing row;
    row.DeviceID = device_id;
    entries.push_back(CollectInPlace(*this, thing, thing.ThingID, std::move(row), "CollectThing",
                                     [this](const Thing& r) { return storer().SaveThing(r); }));
  }
  return StatusList(std::move(entries));
}

ResponseStatusListOutput Core::Dispositions(DispositionList& list) const {
  auto& dispositions = list.DispositionListObject.DispositionObject;
  ResponseStatusObjects entries;
  entries.reserve(dispositions.size());
  for (DispositionObject& disposition : dispositions) {
    // Received from a device or lower platform: not from above, not yet sent anywhere.
    Disposition row;
    row.IsUP = false;
    row.TryCount = 0;
    entries.push_back(CollectInPlace(
        *this, disposition, disposition.DispositionID, std::move(row), "Dispositions",
        [this](const Disposition& r) { return storer().SaveDisposition(r); }));
  }
  return StatusList(std::move(entries));
}

}  // namespace morvane::gat1400
