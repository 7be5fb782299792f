// The image files of one object being collected: which taken names it may replace, which files
// its row records, and why an object is refused when its ID belongs to another owner.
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

#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/objects/written_files.h"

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

// The image writes of one object of `owner`. A free file name is created; a taken one is
// replaced only when it is the object's own file: written for it earlier in this upload (the
// same name twice in one object) or recorded by its stored row, when that row is the same
// owner's. Any other taken name stays as it is, and the image goes to a name of its own beside
// it (Filer::Write). The row is read only once a name is found taken, and at most once; when
// it belongs to another owner, the object is refused and refusal() says why.
template <class Kind>
class ObjectFiles {
 public:
  ObjectFiles(const Objects& objects, const std::string& id, std::string_view owner)
      : objects_(objects), id_(id), owner_(owner), writer_(std::string(owner) + '/' + id) {}

  ImageWrite Write(std::string_view data, const std::string& name) {
    bool replaced = false;
    auto path = objects_.filer().Write(
        data, name,
        [&](const std::string& taken) {
          replaced = IsOwn(taken);
          return replaced;
        },
        writer_);
    const bool created = path && !replaced;
    if (!refusal_.empty()) {
      // Refused while it wrote: the file made meanwhile is no one's.
      if (created) {
        if (auto removed = objects_.filer().Delete(*path); !removed) {
          objects_.log().Error(Kind::kCollectLog, {{"err", removed.error()}});
        }
      }
      return {Unexpected(refusal_), false};
    }
    if (path && std::find(written_.begin(), written_.end(), *path) == written_.end()) {
      written_.push_back(*path);
    }
    return {std::move(path), created};
  }

  // The files written for the object, each once, in the order of its images: what its row
  // records.
  const std::vector<std::string>& written() const { return written_; }
  // Empty while the object may be stored; else the StatusString of its refusal.
  const std::string& refusal() const { return refusal_; }

 private:
  bool IsOwn(const std::string& path) {
    if (std::find(written_.begin(), written_.end(), path) != written_.end()) return true;
    if (!stored_) ReadStored();
    return std::find(stored_->begin(), stored_->end(), path) != stored_->end();
  }

  // A row that cannot be read owns nothing here: the image goes beside the taken name, and
  // the save still keeps another owner's row as it is.
  void ReadStored() {
    stored_.emplace();
    auto row = StoredRow<Kind>(objects_, id_);
    if (!row) {
      objects_.log().Error(Kind::kCollectLog, {{"err", row.error()}});
      return;
    }
    if (row->ID.empty()) return;
    if (row->OwnerID != owner_) {
      refusal_ = kObjectIDTaken;
      return;
    }
    *stored_ = WrittenFilesOf(*row);
  }

  const Objects& objects_;
  const std::string& id_;
  const std::string_view owner_;
  const std::string writer_;          // tells the object's names of its own from others'
  std::vector<std::string> written_;  // paths written for the object
  std::optional<std::vector<std::string>> stored_;  // files its stored row records, once read
  std::string refusal_;
};

}  // namespace morvane::gat1400
