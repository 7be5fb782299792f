/*
 * Forms and checks the names of stored images and reads files without leaving the image folder.
 * Names are built from an hour folder and checked parts. Path checks come in two strengths: a
 * lexical one on cleaned absolute paths, and one that also resolves links on disk. Reading passes
 * through both before the file is opened, and the open itself refuses a link as the last
 * component.
 */
#include "internal/core/gat1400/objects/image_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include <fmt/format.h>

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

// Works on the text only: "." and ".." are folded away but links are not resolved. If the current
// folder can't be determined, the path is cleaned as it stands.
fs::path Absolute(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  return abs.lexically_normal();
}

// Component-wise prefix test on cleaned absolute paths.
bool HasPrefix(const fs::path& path, const fs::path& prefix) {
  // Comparing whole components keeps "/srv/images2" from counting as inside "/srv/images", which a
  // plain string prefix would allow.
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    // A prefix that ends in "/" has an empty last component, which no component of the path has to
    // match.
    if (q->empty() && std::next(q) == prefix.end()) return true;  // trailing "/"
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

fs::path FoldCase(const fs::path& p) {
  std::string s = p.string();
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The longest path that file calls take.
constexpr size_t kMaxPathBytes = 4096;

}  // namespace

// Uses local time. The fields are zero-padded from year to hour, so names sort as text in time
// order: 16 December 2026, 08:30 gives "2026121608".
std::string HourFolder(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return fmt::format("{:04}{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour);
}

bool IsHourFolderName(std::string_view name) {
  return name.size() == 10 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> NewestHourFolders(const fs::path& folder, size_t n) {
  std::vector<std::string> hours;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // `is_directory` follows links, so a link to a folder has to be excluded separately.
    if (IsHourFolderName(name) && it->is_directory(ec) && !it->is_symlink(ec)) {
      hours.push_back(name);
    }
  }
  // All names have ten digits, so descending text order puts the newest hour first and the cut
  // drops the oldest.
  std::sort(hours.begin(), hours.end(), std::greater<>());
  if (hours.size() > n) hours.resize(n);
  return hours;
}

// An allow-list of ASCII characters: separators, NUL and spaces are refused, and so is ".."
// anywhere, as in "a..b". An empty part passes, so callers that need text must check for it.
bool IsSafeNamePart(std::string_view part) {
  if (part.find("..") != std::string_view::npos) return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// `hour` goes into the name unchecked; only the other three parts are tested.
Result<std::string> ImageFileName(std::string_view hour, std::string_view id, std::string_view type,
                                  std::string_view format) {
  for (auto [what, part] : {std::pair{"image ID", id}, {"type", type}, {"file format", format}}) {
    if (!IsSafeNamePart(part)) return Errorf("unsafe {} in file name: {:?}", what, part);
  }
  return fmt::format("{}/{}_{}.{}", hour, id, type, format);
}

Result<std::string> ImageFileNameWithoutType(std::string_view hour, std::string_view id,
                                             std::string_view format) {
  for (auto [what, part] : {std::pair{"image ID", id}, {"file format", format}}) {
    if (!IsSafeNamePart(part)) return Errorf("unsafe {} in file name: {:?}", what, part);
  }
  return fmt::format("{}/{}.{}", hour, id, format);
}

bool IsStoredPathForm(std::string_view data) {
  if (data.size() > kMaxPathBytes) return false;
  const size_t slash = data.rfind('/');
  // The ten characters before the last slash must be the hour. In "2026121608/F1_01.jpg" the slash
  // is at 10 and the hour starts at 0.
  if (slash == std::string_view::npos || slash < 10) return false;
  const std::string_view name = data.substr(slash + 1);
  const std::string_view hour = data.substr(slash - 10, 10);
  // With more text in front, the hour must be a whole component: "x2026121608/a.jpg" is refused.
  if (slash > 10 && data[slash - 11] != '/') return false;
  const bool digits =
      std::all_of(hour.begin(), hour.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The comparison with the cleaned path refuses other spellings, such as doubled slashes or "./".
  return digits && !name.empty() && name.find('.') != std::string_view::npos &&
         IsSafeNamePart(name) && CleanPath(std::string(data)) == data;
}

bool NamesPlaceInside(const fs::path& folder, std::string_view text) {
  // File calls end a path at the first NUL, so the text behind it does not count.
  const std::string_view path = text.substr(0, text.find('\0'));
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  std::string_view candidates[2] = {path, {}};
  // The stored path is taken back out of an image URL after the first "/" behind the last ":".
  if (const size_t colon = path.rfind(':'); colon != std::string_view::npos && colon > 0) {
    const size_t slash = path.find('/', colon + 1);
    if (slash != std::string_view::npos && slash > colon + 1) {
      candidates[1] = path.substr(slash + 1);
    }
  }
  const fs::path root = FoldCase(Absolute(folder));
  std::error_code ec;
  const fs::path real_root = FoldCase(fs::weakly_canonical(Absolute(folder), ec));
  for (std::string_view candidate : candidates) {
    if (candidate.empty()) continue;
    const fs::path p = Absolute(fs::path(std::string(candidate)));
    // The lexical test comes first and needs nothing on disk. Case is folded on both sides, so a
    // spelling that differs only in ASCII case also counts.
    if (HasPrefix(FoldCase(p), root)) return true;
    std::error_code real_ec;
    // Catches a path that enters the folder through a link elsewhere. `weakly_canonical` also
    // accepts paths whose last components don't exist.
    const fs::path real = fs::weakly_canonical(p, real_ec);
    if (!ec && !real_ec && HasPrefix(FoldCase(real), real_root)) return true;
  }
  return false;
}

std::string CleanPath(const fs::path& path) {
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // Normalizing an empty path leaves it empty, while "a/.." already becomes "."; both end up as
  // ".".
  if (s.empty()) return ".";
  return s;
}

bool IsInside(const fs::path& folder, const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  const fs::path f = Absolute(folder);
  const fs::path p = Absolute(path);
  if (p == f) return false;
  return HasPrefix(p, f);
}

bool IsInsideOnDisk(const fs::path& folder, const fs::path& path) {
  if (!IsInside(folder, path)) return false;
  std::error_code ec;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  // Only the parent is resolved, so the last component may be missing or may itself be a link;
  // `OpenFileInside` deals with that when it opens the file.
  const fs::path real_parent = fs::canonical(Absolute(path).parent_path(), ec);
  if (ec) return false;
  return real_parent == real_folder || HasPrefix(real_parent, real_folder);
}

// On success the caller owns the descriptor and must close it.
Result<int> OpenFileInside(const fs::path& folder, const fs::path& path) {
  if (!IsInsideOnDisk(folder, path)) {
    return Errorf("{} is not a file inside the image folder", path.string());
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Errorf("open {}: {}", path.string(), std::strerror(errno));
  struct stat st {};
  // `fstat` looks at the file already opened, not at whatever the path names by then. It refuses
  // folders, which `open` accepts for reading.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Errorf("open {}: not a regular file", path.string());
  }
  return fd;
}

Result<std::string> ReadFileInside(const fs::path& folder, const fs::path& path) {
  auto opened = OpenFileInside(folder, path);
  if (!opened) return Unexpected(opened.error());
  const int fd = *opened;
  struct stat st {};
  // The size only sets how much to reserve; the loop reads to the end of the file whatever it
  // says.
  if (::fstat(fd, &st) != 0) st.st_size = 0;
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because `close` may change `errno`.
      const int err = errno;
      ::close(fd);
      return Errorf("read {}: {}", path.string(), std::strerror(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status CheckImageFolder(const fs::path& folder, const fs::path& program_dir,
                        const fs::path& config_dir) {
  const fs::path f = Absolute(folder);
  const fs::path prog = Absolute(program_dir);
  const fs::path conf = Absolute(config_dir);
  if (f == Absolute("/")) return Errorf("image folder {} is the root folder", folder.string());
  if (f == prog) return Errorf("image folder {} is the program's folder", folder.string());
  // Refuses any parent of either folder, such as "/opt" for "/opt/morvane". It also catches the
  // program's folder written with a trailing "/", which the comparison above does not see as
  // equal. A folder below the program's own is accepted unless it holds the configuration.
  if (HasPrefix(prog, f) || HasPrefix(conf, f)) {
    return Errorf("image folder {} contains the program or its configuration", folder.string());
  }
  return {};
}

}  // namespace morvane::gat1400
