// The sweep of files that no row names: an upload writes its files first and saves its row
// next, so a process that ends between the two leaves files behind in the hour folders it was
// writing. At start-up the newest hour folders are swept once (core.cpp).
#include <sys/stat.h>

#include <ctime>
#include <set>

#include "internal/core/gat1400/objects/image_paths.h"
#include "internal/core/gat1400/objects/objects.h"

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

// Rows are looked for from this long before the start of the oldest hour swept: an hour
// folder is named in local time, which repeats an hour when clocks go back.
constexpr std::chrono::hours kRowMargin{2};

// The first instant of the local hour that an hour folder's name gives.
std::chrono::system_clock::time_point HourStart(const std::string& hour) {
  std::tm tm{};
  tm.tm_year = std::stoi(hour.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(hour.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(hour.substr(6, 2));
  tm.tm_hour = std::stoi(hour.substr(8, 2));
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

Result<int64_t> Objects::SweepUnsaved(const std::string& prefix_dir,
                                      const std::vector<std::string>& hours,
                                      std::chrono::nanoseconds grace) const {
  // File times come from the system's clock, whatever clock the rules read.
  const std::time_t written_before = std::chrono::system_clock::to_time_t(
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(grace));
  std::set<std::string> names;  // "<hour>/<file>"
  std::string oldest;
  for (const std::string& hour : hours) {
    if (!IsHourFolderName(hour)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(prefix_dir) / hour, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string file = it->path().filename().string();
      struct stat st {};
      if (file.ends_with(".json") || ::lstat(it->path().c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode) || st.st_mtime >= written_before) {
        continue;
      }
      names.insert(hour + "/" + file);
      if (oldest.empty() || hour < oldest) oldest = hour;
    }
  }
  if (names.empty()) return 0;
  const timeutil::Time since(HourStart(oldest) - kRowMargin);
  if (auto st = store().DropNamed(names, since); !st) {
    log_.Error("sweep unsaved files", {{"err", st.error()}});
    return Unexpected(st.error());
  }
  int64_t removed = 0;
  for (const std::string& name : names) {
    const std::string path = CleanPath(fs::path(prefix_dir) / name);
    if (auto st = filer().Delete(path); !st) {
      log_.Error("sweep unsaved files", {{"err", st.error()}});
      continue;
    }
    log_.Warn("removed a file that no stored row names", {{"path", path}});
    ++removed;
  }
  return removed;
}

}  // namespace morvane::gat1400
