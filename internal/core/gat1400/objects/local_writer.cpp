/*
 * Stores files below one image folder and removes them again, keeping a running size for each
 * top-level entry that the upkeep thread prunes by. A write checks the name, decodes Base64 unless
 * the name ends in ".json", opens the target's folder one step at a time through descriptors, then
 * creates the file, replaces it if the caller agrees, or moves to a name beside it. Sizes are
 * reported to Grow only once the file system change has succeeded, so a failed write or deletion
 * leaves the figures as they were. NewLocalWriter vets the folder before the writer and its thread
 * exist.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

constexpr int64_t kMiB = 1024 * 1024;

// The extension with its dot, or an empty string. A dot inside a folder name does not count:
// "a.b/c" has no extension, "a/c.json" gives ".json".
std::string Extension(const std::string& name) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return name.substr(dot);
}

// Writes all of `bytes` to `fd` and closes it.
Status WriteAndClose(int fd, const std::string& path, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A signal that arrives before anything was written is no failure; the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, since close may overwrite errno before the message is built.
      const int err = errno;
      ::close(fd);
      return Errorf("write {}: {}", path, std::strerror(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result counts as part of the
  // write.
  if (::close(fd) != 0) return Errorf("close {}: {}", path, std::strerror(errno));
  return {};
}

// The parts of a name relative to the image folder; nullopt for an absolute name, a NUL, or an
// empty, "." or ".." part, so that the parts alone keep a write inside the folder.
std::optional<std::vector<std::string>> NameParts(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  // Takes one part per turn. For the last part `slash` is npos, and substr clamps the huge length
  // to the end of the name. A trailing slash leaves an empty last part, so "a/" is refused.
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Eight hex digits that tell a name of its own from the name it stands beside: for the first
// try derived from `writer` (FNV-1a), so that a writer that comes back finds its own file, for
// the others, and without a writer, drawn at random.
std::string AsideTag(std::string_view writer, int attempt) {
  uint64_t h = 0;
  if (attempt == 0 && !writer.empty()) {
    h = 14695981039346656037ull;
    for (unsigned char c : writer) h = (h ^ c) * 1099511628211ull;
  } else {
    thread_local std::mt19937_64 draw{std::random_device{}()};
    h = draw();
  }
  // Folds the upper half into the lower, so that all 64 bits influence the 32 that are kept.
  return fmt::format("{:08x}", static_cast<uint32_t>(h ^ (h >> 32)));
}

// `leaf` with "-<tag>" before its extension: "I1_14.jpg" -> "I1_14-0a1b2c3d.jpg".
std::string AsideName(const std::string& leaf, std::string_view tag) {
  const size_t dot = leaf.rfind('.');
  // Without a dot the stem is the whole leaf and the tag goes at the end.
  const size_t stem = dot == std::string::npos ? leaf.size() : dot;
  return fmt::format("{}-{}{}", leaf.substr(0, stem), tag, leaf.substr(stem));
}

}  // namespace

LocalWriter::LocalWriter(std::string prefix_dir, int64_t max_size_mib, std::shared_ptr<Deler> deler,
                         int64_t overflow_clean_num, std::chrono::milliseconds resync_interval)
    : prefix_dir_(std::move(prefix_dir)),
      max_bytes_(max_size_mib * kMiB),
      deler_(std::move(deler)),
      overflow_clean_num_(overflow_clean_num),
      resync_interval_(resync_interval) {
  // Set before the thread starts, so that WaitForUpkeep called right after construction waits for
  // the first pass. Without a deler there is no thread, and nothing is measured or pruned.
  busy_ = deler_ != nullptr;
  if (deler_) upkeep_ = std::thread([this] { Upkeep(); });
}

LocalWriter::~LocalWriter() {
  {
    // The flag changes under the mutex the thread waits with; otherwise the wake could fall
    // between its check and its sleep and be missed. The join must follow because the thread uses
    // this object's members.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (upkeep_.joinable()) upkeep_.join();
}

void FolderFd::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Forgetting the number makes a second Close harmless; it could otherwise close an unrelated
  // descriptor that reuses it.
  fd_ = -1;
}

// Creates each missing level in turn: "/data/images" tries "/data", then "/data/images". Trying
// mkdir first and checking on EEXIST tolerates another process creating the same folder meanwhile.
Status MakeFolders(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), 0750) == 0) continue;
    if (errno != EEXIST) return Errorf("mkdir {}: {}", current.string(), std::strerror(errno));
    // Something by that name exists; only a folder (or a link to one) will do.
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Errorf("{} exists and is not a folder", current.string());
    }
  }
  return {};
}

// The key under which a file's bytes are counted: "2026121608/a.jpg" counts under "2026121608", a
// loose "a.jpg" under the empty key.
std::string LocalWriter::TopOf(const std::vector<std::string>& parts) {
  return parts.size() > 1 ? parts.front() : std::string();
}

// The same key as TopOf, worked out from a full path. It is purely lexical, so it still works
// after the file is gone. Loose files and paths outside the folder give the empty key.
std::string LocalWriter::TopOfPath(const std::string& path) const {
  const fs::path base = fs::absolute(prefix_dir_).lexically_normal();
  const fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(base);
  auto part = relative.begin();
  if (part == relative.end() || std::next(part) == relative.end() || *part == "..") return "";
  return part->string();
}

// True when the file was created, false when the name is taken, an error otherwise. O_EXCL makes
// the check and the creation one step, so two writers can never both get the name; an existing
// link counts as taken too.
Result<bool> LocalWriter::CreateFile(const FolderFd& folder, const std::string& leaf,
                                     const std::string& path, const std::string& top,
                                     std::string_view bytes) {
  const int fd = ::openat(folder.get(), leaf.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Errorf("open {}: {}", path, std::strerror(errno));
  }
  if (auto st = WriteAndClose(fd, path, bytes); !st) {
    // A partial file would hold the name for good.
    (void)::unlinkat(folder.get(), leaf.c_str(), 0);
    return Unexpected(st.error());
  }
  Grow(top, static_cast<int64_t>(bytes.size()));
  return true;
}

// Writes a complete temporary file and renames it over the target, so a reader sees either the old
// content or the new, never a part.
Status LocalWriter::ReplaceFile(const FolderFd& folder, const std::string& leaf,
                                const std::string& path, const std::string& top,
                                std::string_view bytes) {
  // Beside the target, so that the rename stays in its folder; '~' is in no stored name.
  static std::atomic<uint64_t> counter{0};
  std::string temp;
  int fd = -1;
  // Only a taken temporary name is worth another try, for instance one left behind by an earlier
  // process with the same ID; any other error ends the loop.
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = fmt::format("{}~{}-{}", leaf, ::getpid(), counter.fetch_add(1));
    fd = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Errorf("create {}~: {}", path, std::strerror(errno));
  if (auto st = WriteAndClose(fd, path, bytes); !st) {
    (void)::unlinkat(folder.get(), temp.c_str(), 0);
    return st;
  }
  struct stat old {};
  // Read before the rename, after which the old size is gone. Only the difference is counted: 300
  // bytes over 500 give -200. A target that has vanished counts as 0.
  const int64_t old_size =
      ::fstatat(folder.get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 ? old.st_size : 0;
  if (::renameat(folder.get(), temp.c_str(), folder.get(), leaf.c_str()) != 0) {
    const int err = errno;
    (void)::unlinkat(folder.get(), temp.c_str(), 0);
    return Errorf("rename {}: {}", path, std::strerror(err));
  }
  Grow(top, static_cast<int64_t>(bytes.size()) - old_size);
  return {};
}

// Tries the wanted name first, then up to kAsideTries names beside it, and returns the path
// actually used. `may_replace` is asked about each taken name, including those beside the first.
Result<std::string> LocalWriter::WriteInside(const std::vector<std::string>& parts,
                                             const std::string& path, std::string_view bytes,
                                             const MayReplace& may_replace,
                                             std::string_view writer) {
  auto folder = OpenFolderOf(parts);
  if (!folder) return Unexpected(folder.error());
  const std::string folder_path = path.substr(0, path.rfind('/') + 1);
  const std::string top = TopOf(parts);
  std::string leaf = parts.back();
  std::string target = path;
  for (int attempt = 0;; ++attempt) {
    auto created = CreateFile(*folder, leaf, target, top, bytes);
    if (!created) return Unexpected(created.error());
    if (*created) return target;
    if (may_replace(target)) {
      if (auto st = ReplaceFile(*folder, leaf, target, top, bytes); !st) {
        return Unexpected(st.error());
      }
      return target;
    }
    if (attempt == kAsideTries) {
      return Unexpected(fmt::format("{} and the names beside it are taken", path),
                        ErrorCode::kDuplicate);
    }
    // Built from the original leaf each time, so tags do not pile up over several attempts.
    leaf = AsideName(parts.back(), AsideTag(writer, attempt));
    target = folder_path + leaf;
  }
}

// Returns a descriptor of the folder that will hold the file, creating missing folders on the way.
// Since the later calls work relative to it, swapping a folder in the path for a link afterwards
// cannot redirect them.
Result<FolderFd> LocalWriter::OpenFolderOf(const std::vector<std::string>& parts) const {
  // The image folder itself may be a link, as O_NOFOLLOW is absent here; only the steps below it
  // refuse links.
  FolderFd folder(::open(prefix_dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder && errno == ENOENT) {
    if (auto st = MakeFolders(prefix_dir_); !st) return Unexpected(st.error());
    folder = FolderFd(::open(prefix_dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder) return Errorf("open {}: {}", prefix_dir_, std::strerror(errno));
  // Each step below the image folder refuses a link (ENOTDIR or ELOOP), so a link that
  // someone placed there never leads a write elsewhere.
  constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // Stops before the last part, which is the file name. A name with a single part returns the
  // image folder itself.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    FolderFd next(::openat(folder.get(), part, kStep));
    if (!next && errno == ENOENT) {
      // EEXIST means another writer created the folder first; the open that follows decides
      // whether it is usable.
      if (::mkdirat(folder.get(), part, 0750) != 0 && errno != EEXIST) {
        return Errorf("mkdir {}/{}: {}", prefix_dir_, parts[i], std::strerror(errno));
      }
      next = FolderFd(::openat(folder.get(), part, kStep));
    }
    if (!next) {
      if (errno == ENOTDIR || errno == ELOOP) {
        return Errorf("{}/{} leaves the image folder", prefix_dir_, parts[i]);
      }
      return Errorf("open {}/{}: {}", prefix_dir_, parts[i], std::strerror(errno));
    }
    folder = std::move(next);
  }
  return folder;
}

Result<std::string> LocalWriter::Write(std::string_view data, const std::string& name,
                                       const MayReplace& may_replace, std::string_view writer) {
  auto parts = NameParts(name);
  if (!parts) return Errorf("file name {:?} leaves the image folder", name);
  const std::string path = CleanPath(fs::path(prefix_dir_) / name);
  // JSON is stored as it comes; data under any other extension must be Base64, and a decoding
  // error ends the call before any folder or file is created.
  if (Extension(name) == ".json") return WriteInside(*parts, path, data, may_replace, writer);
  // Decoded into memory left uninitialised: the decoder writes every byte that is kept.
  const auto decoded = std::make_unique_for_overwrite<char[]>(base64::DecodeRoom(data));
  auto size = base64::DecodeInto(data, decoded.get());
  if (!size) return Unexpected(size.error());
  return WriteInside(*parts, path, std::string_view(decoded.get(), *size), may_replace, writer);
}

bool LocalWriter::Names(std::string_view text) const { return NamesPlaceInside(prefix_dir_, text); }

// Succeeds without doing anything for a folder, a missing file or a path outside the image folder,
// so repeating a deletion does no harm. A link is removed itself, not its target.
Status LocalWriter::Delete(const std::string& path) {
  if (path.find('\0') != std::string::npos || !IsInsideOnDisk(prefix_dir_, path)) return {};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};  // removed meanwhile by someone else, who counted it
    return Errorf("remove {}: {}", path, std::strerror(errno));
  }
  const std::string top = TopOfPath(path);
  Grow(top, -static_cast<int64_t>(st.st_size));
  const fs::path folder = fs::path(CleanPath(path)).parent_path();
  if (!IsInside(prefix_dir_, folder)) return {};  // never the image folder itself
  // Removes the hour folder only when nothing is left in it; fails harmlessly otherwise. An
  // hour folder found empty holds nothing, whatever its figure said.
  if (::rmdir(folder.c_str()) == 0 && !top.empty() &&
      fs::absolute(folder).lexically_normal() ==
          (fs::absolute(prefix_dir_) / top).lexically_normal()) {
    Correct(top, 0);
  }
  return {};
}

Result<std::shared_ptr<LocalWriter>> NewLocalWriter(const config::Gat1400& config,
                                                    const fs::path& program_dir,
                                                    const fs::path& config_dir) {
  // Must come first: constructing the writer with a deler starts the thread that may delete files
  // in this folder.
  if (auto st = CheckImageFolder(config.prefix_dir, program_dir, config_dir); !st) {
    return Unexpected(st.error());
  }
  return std::make_shared<LocalWriter>(config.prefix_dir, config.max_size,
                                       std::make_shared<DeleteLocal>(), config.overflow_clean_num);
}

// Adds up the sizes of everything below `folder` except the folders themselves. Links count with
// their own size and are not followed. On an error the sum reached so far is returned with it, so
// a caller can still use the partial figure.
std::pair<int64_t, Status> GetDirSize(const fs::path& folder) {
  int64_t sum = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return {0, Errorf("lstat {}: {}", folder.string(), ec.message())};
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {sum, Errorf("walk {}: {}", folder.string(), ec.message())};
    const auto status = it->symlink_status(ec);
    if (ec) return {sum, Errorf("lstat {}: {}", it->path().string(), ec.message())};
    if (fs::is_directory(status)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      return {sum, Errorf("lstat {}: {}", it->path().string(), std::strerror(errno))};
    }
    sum += st.st_size;
  }
  // A failed increment turns the iterator into the end iterator, so the loop simply stops and the
  // error shows up here.
  if (ec) return {sum, Errorf("walk {}: {}", folder.string(), ec.message())};
  return {sum, {}};
}

}  // namespace morvane::gat1400
