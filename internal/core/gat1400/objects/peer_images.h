// Images as peers get them and as notification records keep them. A post carries each stored
// image as its bytes (Base64 in `Data`) with `StoragePath` as the URL this server serves it
// at ("http://host:port/<stored path>"); a record keeps the stored path in `Data` instead of
// the bytes, so that a post made again from it reads the file anew.
//
// Only texts in the exact form the image store writes below the image folder count as stored
// paths: uploaded Base64 data, foreign URLs and other texts are left as they are. Callers
// make sure that no text from outside names a place in the image folder (uploads and received
// notifications clear such texts), so a stored path always names a file this server wrote.
//
// Constant after construction; thread-safe. Each call changes only the caller's texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::gat1400 {

class PeerImages {
 public:
  // `prefix_dir`: the image folder (gat1400.prefix_dir); `host`, `port`: this server as peers
  // reach it (gat1400.host, gat1400.port).
  PeerImages(std::string prefix_dir, std::string_view host, std::string_view port);

  // True when `text` is a stored image's path: the image store's exact form below the folder.
  bool IsStoredPath(std::string_view text) const;
  // "http://<host>:<port>/<path>".
  std::string URLOf(std::string_view path) const;

  // The post form of one image. When `data` holds a stored path, it becomes the file's bytes in
  // standard Base64 (empty when the file cannot be read, which is logged as "upload image
  // failed" with `image_id`) and `storage_path` that path's URL; otherwise a `storage_path`
  // holding a stored path becomes its URL. Applying it again changes nothing.
  void ForPost(std::string& data, std::string& storage_path, std::string_view image_id) const;
  // The record form of one image: when `storage_path` holds a stored path or this server's URL
  // of one, `data` becomes that path; otherwise nothing changes (data that came without a file
  // here stays as it came).
  void ForRecord(std::string& data, const std::string& storage_path) const;

 private:
  // The stored path that `storage_path` names as a path or as this server's URL of it.
  std::optional<std::string_view> StoredPathIn(std::string_view storage_path) const;

  const std::string prefix_dir_;
  const std::string stored_prefix_;  // what every stored path starts with; empty: relative ones
  const std::string url_prefix_;     // "http://<host>:<port>/"
};

}  // namespace morvane::gat1400
