#include <algorithm>
#include <vector>

#include "internal/core/gat1400/objects/filer.h"

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

// Hour folders are named by ten digits (year to hour).
bool IsHourFolderName(const std::string& name) {
  return name.size() == 10 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct FileEntry {
  fs::path path;
  fs::file_time_type mtime;
};

}  // namespace

Status DeleteLocal::DeleteOldFiles(const std::string& folder, int64_t n) {
  std::error_code ec;
  std::vector<std::string> hours;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsHourFolderName(name) && it->is_directory(ec) && !it->is_symlink(ec)) {
      hours.push_back(name);
    }
  }
  if (ec) return Errorf("open {}: {}", folder, ec.message());
  if (hours.empty()) return {};
  const fs::path oldest = fs::path(folder) / *std::min_element(hours.begin(), hours.end());

  std::vector<FileEntry> files;
  for (fs::directory_iterator it(oldest, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec)) continue;
    const auto mtime = it->last_write_time(sec);
    if (sec) continue;
    files.push_back({it->path(), mtime});
  }
  if (ec) return {};
  std::sort(files.begin(), files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.mtime < b.mtime; });
  const size_t remove = n <= 0 ? 0 : std::min(files.size(), static_cast<size_t>(n));
  for (size_t i = 0; i < remove; ++i) fs::remove(files[i].path, ec);
  if (remove < files.size()) return {};
  fs::remove_all(oldest, ec);
  return {};
}

}  // namespace morvane::gat1400
