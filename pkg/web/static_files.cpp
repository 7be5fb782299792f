/*
 * Turns a request path into a file reply in three steps: the path is confined to the folder, the
 * result is looked up on disk, and then a file is sent, a folder is redirected or answered with
 * its index page, or the not-found handler runs. The confined path is the only one that reaches a
 * file call.
 */
#include "pkg/web/static_files.h"

#include <sys/stat.h>

#include <utility>

#include "pkg/web/content_type.h"
#include "pkg/web/context.h"

namespace morvane::web {
namespace {

enum class Kind { kMissing, kFile, kFolder };

// A failed stat, whatever its cause, and special files such as sockets or devices count as
// missing, so they end in the not-found reply.
Kind Stat(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Kind::kMissing;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  return Kind::kMissing;
}

// HEAD takes the same road as GET: the transport sends the same head, the file's length
// included, and leaves the body out.
void SendFile(Context& c, const std::filesystem::path& path, const HandlerFunc& not_found) {
  const std::string_view type = ContentTypeByExtension(path.filename().native());
  auto file = server::FileBody::Open(path.native());
  // The file can vanish or be unreadable although Stat has just seen it; that is answered like a
  // missing one.
  if (!file) {
    c.SetStatus(404);
    not_found(c);
    return;
  }
  c.Writer().SendFile(200, {{"Content-Type", std::string(type)}}, std::move(*file));
}

}  // namespace

Result<std::filesystem::path> ConfinePath(const std::filesystem::path& folder,
                                          std::string_view request_path) {
  if (request_path.find('\0') != std::string_view::npos) return Errorf("invalid URL path");
  std::filesystem::path out = folder;
  size_t pos = 0;
  while (pos <= request_path.size()) {
    size_t slash = request_path.find('/', pos);
    if (slash == std::string_view::npos) slash = request_path.size();
    const std::string_view segment = request_path.substr(pos, slash - pos);
    if (segment == "..") return Errorf("invalid URL path");
    // A segment holds no '/', so the append cannot replace the folder as joining an absolute path
    // would. "/js/app.js" splits into an empty segment, which is dropped, then js and app.js.
    if (!segment.empty() && segment != ".") out /= std::string(segment);
    pos = slash + 1;
  }
  return out;
}

HandlerFunc StaticHandler(std::filesystem::path folder, HandlerFunc not_found) {
  return [folder = std::move(folder), not_found = std::move(not_found)](Context& c) {
    auto path = ConfinePath(folder, c.Param("filepath"));
    if (!path) {
      c.String(400, "400 Bad Request: " + path.error().text());
      return;
    }
    switch (Stat(*path)) {
      case Kind::kFile:
        SendFile(c, *path, not_found);
        return;
      case Kind::kFolder: {
        const auto index = *path / "index.html";
        // This break leaves the switch and reaches the 404 below.
        if (Stat(index) != Kind::kFile) break;
        if (!c.Path().ends_with('/')) {
          // Relative links of the page resolve against the folder only with a trailing '/'.
          c.Redirect(301, c.RawPath() + "/");
          return;
        }
        SendFile(c, index, not_found);
        return;
      }
      case Kind::kMissing:
        break;
    }
    // The status is set first, so not_found runs with 404 already in place.
    c.SetStatus(404);
    not_found(c);
  };
}

}  // namespace morvane::web
