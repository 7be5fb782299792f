// The image files of one object being collected: each image gets a file of its own, created
// for it, and the files written are what the object's row records.
//
// Every file is created new, never written over one that exists: a file is then only ever
// named by the one row whose upload created it, so a save or a deletion that takes a row's
// files away (the row as stored when it writes, collect.cpp, delete_objects.cpp) can remove
// them once its write is done, whatever other uploads of the same ID do meanwhile. A taken
// name, whoever holds it (another object, the same object's earlier upload, another image of
// this upload), sends the image to a name of its own beside it (Filer::Write).
//
// Private to ingestion (collect.cpp). Thread-safety: an ObjectFiles serves one object on one
// thread; the image store is thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/objects/objects.h"

namespace morvane::gat1400 {

class ObjectFiles {
 public:
  ObjectFiles(const Objects& objects, std::string_view id, std::string_view owner)
      : objects_(objects), writer_(std::string(owner) + '/' + std::string(id)) {}

  // Writes `data` under `name`, or beside it when the name is taken; the path written.
  Result<std::string> Write(std::string_view data, const std::string& name) {
    static const Filer::MayReplace never = [](const std::string&) { return false; };
    auto path = objects_.filer().Write(data, name, never, writer_);
    if (path) written_.push_back(*path);
    return path;
  }

  // The files written for the object, in the order of its images: what its row records.
  const std::vector<std::string>& written() const { return written_; }

 private:
  const Objects& objects_;
  const std::string writer_;          // tells the object's names of its own from others'
  std::vector<std::string> written_;  // paths written for the object
};

}  // namespace morvane::gat1400
