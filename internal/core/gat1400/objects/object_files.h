// The image files of one object being collected: which names it may write and which it may
// replace, and why an object is refused when a name it needs belongs to someone else.
//
// Private to ingestion (collect.cpp). Thread-safety: an ObjectFiles serves one object on one
// thread; the stores it reaches are thread-safe.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/objects/objects.h"

namespace morvane::gat1400 {

// An image write of one object, and whether it made a new file.
struct ImageWrite {
  Result<std::string> path;
  bool created = false;
};

// The row of `Kind` stored under `id`; an empty row when there is none.
template <class Kind>
auto StoredRow(const Objects& objects, const std::string& id) {
  if constexpr (requires { typename Kind::FindInput; }) {
    return objects.store().Rows<Kind>().Get(id);
  } else {
    return Kind::Get(objects.store(), id);
  }
}

// The image writes of one object. A free file name is created; a taken one is replaced only
// when it is the object's own file: written for it earlier in this upload (the same name twice
// in one object) or named by its stored row, when that row is the same device's. The row is
// read only once a name is found taken, and at most once. Any other taken name refuses the
// object, and refusal() says why.
template <class Kind>
class ObjectFiles {
 public:
  ObjectFiles(const Objects& objects, const std::string& id, std::string_view device)
      : objects_(objects), id_(id), device_(device) {}

  ImageWrite Write(std::string_view data, const std::string& name) {
    bool replaced = false;
    auto path = objects_.filer().Write(data, name, [&](const std::string& taken) {
      replaced = IsOwn(taken);
      return replaced;
    });
    if (path) written_.push_back(*path);
    const bool created = path && !replaced;
    return {std::move(path), created};
  }

  // Empty while the object may be stored; else the StatusString of its refusal.
  const std::string& refusal() const { return refusal_; }

 private:
  bool IsOwn(const std::string& path) {
    if (std::find(written_.begin(), written_.end(), path) != written_.end()) return true;
    if (!stored_ && !ReadStored()) return false;
    if (other_device_) {
      refusal_ = kObjectIDTaken;
    } else if (std::find(stored_->begin(), stored_->end(), path) == stored_->end()) {
      refusal_ = kImageFileTaken;
    }
    return refusal_.empty();
  }

  bool ReadStored() {
    auto row = StoredRow<Kind>(objects_, id_);
    if (!row) {
      objects_.log().Error(Kind::kCollectLog, {{"err", row.error()}});
      refusal_ = web::ErrStore.Message();
      return false;
    }
    stored_.emplace();
    if (row->ID.empty()) return true;
    // Dispositions have no device: their stored row is the object's own.
    if constexpr (requires { row->DeviceID; }) other_device_ = row->DeviceID != device_;
    // A written image's Data is its file's path.
    for (const auto& image : row->Ext.SubImageList.SubImageInfoObject) {
      stored_->push_back(image.Data);
    }
    return true;
  }

  const Objects& objects_;
  const std::string& id_;
  const std::string_view device_;
  std::vector<std::string> written_;                // paths written for the object
  std::optional<std::vector<std::string>> stored_;  // paths its stored row names, once read
  bool other_device_ = false;
  std::string refusal_;
};

// The Data that an image keeps when its file was not written: the uploaded text, unless that
// has the shape of a stored file's path. Kept, such a text would pass for this object's own
// file, which its deletion would remove and a later upload of it could replace.
inline std::string UnwrittenData(const std::string& uploaded) {
  return IsStoredImagePath(uploaded) ? std::string() : uploaded;
}

}  // namespace morvane::gat1400
