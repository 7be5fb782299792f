/*
 * Rewrites the `Data` and `StoragePath` of images in place, between stored path, URL and Base64
 * content. `UnloadImage` has to run before `UploadImage`, because it leaves in `Data` the path
 * that `UploadImage` reads.
 */
#include "internal/core/gat1400/objects/image_ops.h"

#include <fmt/format.h>

#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {

void UploadImage(SubImageInfo& image, const std::string& prefix_dir) {
  if (image.Data.empty()) return;
  auto bytes = ReadFileInside(prefix_dir, image.Data);
  if (!bytes) {
    logger::Default().Error("upload image failed", {{"id", image.ImageID}, {"err", bytes.error()}});
    // Cleared so that the path is not taken for image content later.
    image.Data.clear();
    return;
  }
  image.Data = base64::Encode(*bytes);
}

void UploadImageList(SubImageInfoList& list, const std::string& prefix_dir) {
  for (auto& image : list.SubImageInfoObject) UploadImage(image, prefix_dir);
}

void UnloadImage(SubImageInfo& image) {
  const std::string& uri = image.StoragePath;
  if (uri.empty()) return;
  const size_t colon = uri.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    image.Data = uri;
    return;
  }
  const size_t slash = uri.find('/', colon + 1);
  if (slash == std::string::npos || slash == colon + 1) return;
  image.Data = uri.substr(slash + 1);
}

void UnloadImageList(SubImageInfoList& list) {
  for (auto& image : list.SubImageInfoObject) UnloadImage(image);
}

void ConcatenateURI(SubImageInfo& image, std::string_view host, std::string_view port) {
  if (image.StoragePath.empty()) return;
  // An absolute path gives a double slash after the port, and `UnloadImage` needs it to return the
  // leading one.
  image.StoragePath = fmt::format("http://{}:{}/{}", host, port, image.StoragePath);
}

void ConcatenateURIList(SubImageInfoList& list, std::string_view host, std::string_view port) {
  for (auto& image : list.SubImageInfoObject) ConcatenateURI(image, host, port);
}

}  // namespace morvane::gat1400
