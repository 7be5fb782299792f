/*
 * One pruning pass over an image folder: it picks the oldest hour folder, lists that folder's
 * files with their times and sizes, and asks the caller's `excess` how far the store is over its
 * cap. Listing comes first because `excess` is told the bytes just found. Only a positive answer
 * leads to removal, oldest file first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/image_paths.h"

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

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

Result<Pruned> DeleteLocal::DeleteOldFiles(const std::string& folder, int64_t n,
                                           const Excess& excess) {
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
  Pruned pruned;
  // Digit names of equal length sort as text in time order, so the smallest is the oldest hour.
  pruned.hour = *std::min_element(hours.begin(), hours.end());
  const fs::path oldest = fs::path(folder) / pruned.hour;

  std::vector<FileEntry> files;
  int64_t held = 0;
  for (fs::directory_iterator it(oldest, ec), end; !ec && it != end; it.increment(ec)) {
    // lstat does not follow a symbolic link, so the link's own size is counted, not its target's.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    files.push_back({it->path(), st.st_mtim, static_cast<int64_t>(st.st_size)});
    held += st.st_size;
  }
  if (ec) return pruned;
  const int64_t over = excess(pruned.hour, held);
  if (over <= 0) return pruned;
  std::sort(files.begin(), files.end(), Older);
  for (const FileEntry& file : files) {
    // Both floors must be met: with n = 2, over = 700 and files of 300 bytes, two files free only
    // 600, so a third goes.
    if (pruned.files >= n && pruned.bytes >= over) break;
    if (::unlink(file.path.c_str()) != 0) continue;  // gone meanwhile: counted by its remover
    ++pruned.files;
    pruned.bytes += file.bytes;
  }
  // A failed unlink leaves the count short, and the folder then stays.
  if (pruned.files < static_cast<int64_t>(files.size())) return pruned;
  // Every file went: the hour folder goes too, with any empty folders inside it.
  if (fs::remove_all(oldest, ec) > 0) ++pruned.folders;
  return pruned;
}

}  // namespace morvane::gat1400
