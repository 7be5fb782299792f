#include "internal/core/gat1400/objects/peer_images.h"

#include <fmt/format.h>

#include <utility>

#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

// What the image store's paths start with: the cleaned folder and a "/", or nothing when the
// folder is the working directory (its paths are then relative, "<hour>/<name>").
std::string StoredPrefix(const std::string& prefix_dir) {
  const std::string folder = CleanPath(prefix_dir);
  if (folder == ".") return "";
  return folder == "/" ? folder : folder + "/";
}

}  // namespace

PeerImages::PeerImages(std::string prefix_dir, std::string_view host, std::string_view port)
    : prefix_dir_(std::move(prefix_dir)),
      stored_prefix_(StoredPrefix(prefix_dir_)),
      url_prefix_(fmt::format("http://{}:{}/", host, port)) {}

bool PeerImages::IsStoredPath(std::string_view text) const {
  if (!text.starts_with(stored_prefix_) || !IsStoredPathForm(text)) return false;
  // Relative to the working directory, a stored path has no leading "/".
  return !stored_prefix_.empty() || !text.starts_with('/');
}

std::string PeerImages::URLOf(std::string_view path) const {
  std::string url = url_prefix_;
  url.append(path);
  return url;
}

std::optional<std::string_view> PeerImages::StoredPathIn(std::string_view storage_path) const {
  if (storage_path.starts_with(url_prefix_)) storage_path.remove_prefix(url_prefix_.size());
  if (IsStoredPath(storage_path)) return storage_path;
  return std::nullopt;
}

void PeerImages::ForPost(std::string& data, std::string& storage_path,
                         std::string_view image_id) const {
  if (IsStoredPath(data)) {
    storage_path = URLOf(data);
    auto bytes = ReadFileInside(prefix_dir_, data);
    if (!bytes) {
      logger::Default().Error("upload image failed", {{"id", image_id}, {"err", bytes.error()}});
      data.clear();
      return;
    }
    data = base64::Encode(*bytes);
    return;
  }
  if (IsStoredPath(storage_path)) storage_path = URLOf(storage_path);
}

void PeerImages::ForRecord(std::string& data, const std::string& storage_path) const {
  if (const auto path = StoredPathIn(storage_path)) data = std::string(*path);
}

}  // namespace morvane::gat1400
