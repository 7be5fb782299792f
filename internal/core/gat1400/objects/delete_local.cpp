#include <sys/stat.h>
#include <unistd.h>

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
  struct timespec mtime;
  int64_t bytes;
};

bool Older(const FileEntry& a, const FileEntry& b) {
  if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
  return a.mtime.tv_nsec < b.mtime.tv_nsec;
}

}  // namespace

Result<Pruned> DeleteLocal::DeleteOldFiles(const std::string& folder, int64_t n, int64_t bytes) {
  std::error_code ec;
  std::vector<std::string> hours;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsHourFolderName(name) && it->is_directory(ec) && !it->is_symlink(ec)) {
      hours.push_back(name);
    }
  }
  if (ec) return Errorf("open {}: {}", folder, ec.message());
  if (hours.empty()) return Pruned{};
  const fs::path oldest = fs::path(folder) / *std::min_element(hours.begin(), hours.end());

  std::vector<FileEntry> files;
  for (fs::directory_iterator it(oldest, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    files.push_back({it->path(), st.st_mtim, static_cast<int64_t>(st.st_size)});
  }
  if (ec) return Pruned{};
  std::sort(files.begin(), files.end(), Older);
  Pruned pruned;
  for (const FileEntry& file : files) {
    if (pruned.files >= n && pruned.bytes >= bytes) break;
    if (::unlink(file.path.c_str()) != 0) continue;  // gone meanwhile: counted by its remover
    ++pruned.files;
    pruned.bytes += file.bytes;
  }
  if (pruned.files < static_cast<int64_t>(files.size())) return pruned;
  // Every file went: the hour folder goes too, with any empty folders inside it.
  if (fs::remove_all(oldest, ec) > 0) ++pruned.folders;
  return pruned;
}

}  // namespace morvane::gat1400
