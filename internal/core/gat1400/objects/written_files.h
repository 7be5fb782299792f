// The files that the upload of a stored object wrote: what deleting the object removes, and
// what a later upload of the same owner may replace. Never a path read from uploaded text.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "internal/core/gat1400/objects/image_paths.h"

namespace morvane::gat1400 {

// The files that `row` records. A row stored before files were recorded names its written
// files in its images' Data, in the exact form the image store writes its paths; uploaded
// text in that form was never kept, so those, and only those, are its own.
template <class Row>
std::vector<std::string> WrittenFilesOf(const Row& row) {
  if (row.Files) return *row.Files;
  std::vector<std::string> files;
  for (const auto& image : row.Ext.SubImageList.SubImageInfoObject) {
    if (IsStoredPathForm(image.Data)) files.push_back(image.Data);
  }
  return files;
}

}  // namespace morvane::gat1400
