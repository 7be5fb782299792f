#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/core/gat1400/objects/filer.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

constexpr int64_t kMiB = 1024 * 1024;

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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return Errorf("write {}: {}", path, std::strerror(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Errorf("close {}: {}", path, std::strerror(errno));
  return {};
}

}  // namespace

LocalWriter::LocalWriter(std::string prefix_dir, int64_t max_size_mib, std::shared_ptr<Deler> deler,
                         int64_t overflow_clean_num, std::chrono::milliseconds resync_interval)
    : prefix_dir_(std::move(prefix_dir)),
      max_bytes_(max_size_mib * kMiB),
      deler_(std::move(deler)),
      overflow_clean_num_(overflow_clean_num),
      resync_interval_(resync_interval) {
  busy_ = deler_ != nullptr;
  if (deler_) upkeep_ = std::thread([this] { Upkeep(); });
}

LocalWriter::~LocalWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (upkeep_.joinable()) upkeep_.join();
}

Status MakeFolders(const fs::path& folder) {
  fs::path current;
  for (const auto& part : folder) {
    current /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), 0750) != 0 && errno != EEXIST) {
      return Errorf("mkdir {}: {}", current.string(), std::strerror(errno));
    }
  }
  return {};
}

Result<bool> LocalWriter::CreateFile(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Errorf("open {}: {}", path.string(), std::strerror(errno));
  }
  if (auto st = WriteAndClose(fd, path.string(), bytes); !st) {
    // A partial file would hold the name for good.
    (void)::unlink(path.c_str());
    return Unexpected(st.error());
  }
  Grow(static_cast<int64_t>(bytes.size()));
  return true;
}

Status LocalWriter::ReplaceFile(const fs::path& path, std::string_view bytes) {
  // Beside the target, so that the rename stays in its folder; '~' is in no stored name.
  std::string temp = path.string() + "~XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Errorf("create {}: {}", temp, std::strerror(errno));
  if (auto st = WriteAndClose(fd, temp, bytes); !st) {
    (void)::unlink(temp.c_str());
    return st;
  }
  struct stat old {};
  const int64_t old_size = ::lstat(path.c_str(), &old) == 0 ? old.st_size : 0;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    (void)::unlink(temp.c_str());
    return Errorf("rename {}: {}", path.string(), std::strerror(err));
  }
  Grow(static_cast<int64_t>(bytes.size()) - old_size);
  return {};
}

Status LocalWriter::WriteInside(const fs::path& target, std::string_view bytes,
                                const MayReplace& may_replace) {
  (void)MakeFolders(target.parent_path());
  // The hour folder may be a link someone placed in the image folder; never follow it out.
  if (!IsInsideOnDisk(prefix_dir_, target)) {
    return Errorf("{} leaves the image folder", target.string());
  }
  auto created = CreateFile(target, bytes);
  if (!created) return Unexpected(created.error());
  if (*created) return {};
  if (!may_replace(target.string())) {
    return Unexpected(fmt::format("{} is taken", target.string()), ErrorCode::kDuplicate);
  }
  return ReplaceFile(target, bytes);
}

Result<std::string> LocalWriter::Write(std::string_view data, const std::string& name,
                                       const MayReplace& may_replace) {
  const std::string path = CleanPath(fs::path(prefix_dir_) / name);
  if (name.find('\0') != std::string::npos || !IsInside(prefix_dir_, path)) {
    return Errorf("file name {:?} leaves the image folder", name);
  }
  const fs::path target(path);
  if (Extension(name) == ".json") {
    if (auto st = WriteInside(target, data, may_replace); !st) return Unexpected(st.error());
    return path;
  }
  auto decoded = base64::Decode(data);
  if (!decoded) return Unexpected(decoded.error());
  if (auto st = WriteInside(target, *decoded, may_replace); !st) return Unexpected(st.error());
  return path;
}

Status LocalWriter::Delete(const std::string& path) {
  if (path.find('\0') != std::string::npos || !IsInsideOnDisk(prefix_dir_, path)) return {};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};  // removed meanwhile by someone else, who counted it
    return Errorf("remove {}: {}", path, std::strerror(errno));
  }
  Grow(-static_cast<int64_t>(st.st_size));
  const fs::path folder = fs::path(CleanPath(path)).parent_path();
  if (!IsInside(prefix_dir_, folder)) return {};  // never the image folder itself
  // Removes the hour folder only when nothing is left in it; fails harmlessly otherwise.
  (void)::rmdir(folder.c_str());
  return {};
}

Result<std::shared_ptr<LocalWriter>> NewLocalWriter(const config::Gat1400& config,
                                                    const fs::path& program_dir,
                                                    const fs::path& config_dir) {
  if (auto st = CheckImageFolder(config.prefix_dir, program_dir, config_dir); !st) {
    return Unexpected(st.error());
  }
  return std::make_shared<LocalWriter>(config.prefix_dir, config.max_size,
                                       std::make_shared<DeleteLocal>(), config.overflow_clean_num);
}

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
  if (ec) return {sum, Errorf("walk {}: {}", folder.string(), ec.message())};
  return {sum, {}};
}

}  // namespace morvane::gat1400
