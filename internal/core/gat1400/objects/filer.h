// The image file store: where image and notification files are written, capped and pruned.
//
// `LocalWriter` writes below one image folder, one subfolder per hour, and keeps the folder's
// size as a running figure for each entry at its top (hour folder, other folder, loose files):
// bytes written minus bytes removed, measured by one walk when its upkeep thread starts and
// re-synchronised by a walk at a calm interval. A write adds its bytes to the figure, less
// those of a file it replaces; when the figure passes the cap, the upkeep thread prunes the
// oldest hour's files until the folder is back under it, off the request path. Before it
// prunes, it takes what is on disk: entries that are gone (hours an operator archived) stop
// counting, and the hour folder it would prune is measured first, so nothing is pruned while
// the folder is under its cap.
//
// Thread-safety: Write and Delete are called from many request and task threads at once. The
// figures are guarded by their own mutex (the total is also atomic, for reading); the pruning
// state is guarded by the writer's mutex and only the upkeep thread prunes or walks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "pkg/errors/error.h"

namespace morvane::gat1400 {

class Filer {
 public:
  // Says whether a write may replace the file already stored at `path`: only when it is the
  // writer's own.
  using MayReplace = std::function<bool(const std::string& path)>;
  // How many names of its own a write tries beside a taken name before it gives up.
  static constexpr int kAsideTries = 8;

  virtual ~Filer() = default;
  // Removes a file inside the image folder (and its hour folder once empty), keeping the
  // store's size figure true: every removal of a stored file (retention included) goes
  // through here. Paths outside the folder, folders and missing files are left alone and
  // reported as success.
  virtual Status Delete(const std::string& path) = 0;
  // Writes `data` under `name` (relative to the image folder) and returns the path written.
  // Names ending ".json" are written verbatim, all others are Base64-decoded first. A free
  // name is created exclusively: of two writes of one name at once, one creates the file and
  // the other finds it taken. A taken name is asked of `may_replace` (only then): when it
  // agrees, the file is replaced whole in one step. Otherwise the stored file stays as it was
  // and the data goes to a name of its own in the same folder, `name` with "-" and eight hex
  // digits before its extension, taken in the same way (created exclusively, or replaced when
  // `may_replace` agrees): the first such name is derived from `writer` (the same writer comes
  // back to the same name), the others are drawn at random. Fails when kAsideTries of them
  // are taken too.
  virtual Result<std::string> Write(std::string_view data, const std::string& name,
                                    const MayReplace& may_replace, std::string_view writer) = 0;
  // A write that replaces whatever is stored under `name`.
  Result<std::string> Write(std::string_view data, const std::string& name) {
    static const MayReplace any = [](const std::string&) { return true; };
    return Write(data, name, any, {});
  }
  // True when `text`, read as a path in any spelling (relative or absolute, with ".", ".."
  // or repeated separators, through symbolic links, in any letter case, or as the path part
  // of an image URL), names the image folder or a place inside it.
  virtual bool Names(std::string_view text) const = 0;
};

// What one pruning pass removed, from which hour folder.
struct Pruned {
  std::string hour;  // the oldest hour folder's name; empty when there is none
  int64_t files = 0;
  int64_t bytes = 0;
  int64_t folders = 0;  // hour folders removed
};

class Deler {
 public:
  // Told the name of the oldest hour folder and the bytes its files hold, as just listed,
  // answers how many bytes the image folder is over its cap (0 or less: not over).
  using Excess = std::function<int64_t(const std::string& hour, int64_t held)>;

  virtual ~Deler() = default;
  // One pass over the oldest hour folder below `folder`: lists its files, asks `excess`, and
  // when the folder is over its cap removes the oldest files, at least `n` of them and more
  // while fewer than the excess were removed, and the hour folder itself once empty. Removes
  // nothing when not over. Returns what was removed; fails when `folder` cannot be read.
  virtual Result<Pruned> DeleteOldFiles(const std::string& folder, int64_t n,
                                        const Excess& excess) = 0;
};

// The pruner. Only the store's own hour folders (ten-digit names) are touched: loose files and
// other folders that someone keeps in the image folder are never removed.
class DeleteLocal final : public Deler {
 public:
  Result<Pruned> DeleteOldFiles(const std::string& folder, int64_t n,
                                const Excess& excess) override;
};

// How often the upkeep thread walks the folder to re-synchronise the size figure.
inline constexpr std::chrono::minutes kFolderResyncInterval{10};

// A folder held open (an O_PATH descriptor) for the *at calls of one write; closed with it.
class FolderFd {
 public:
  explicit FolderFd(int fd = -1) : fd_(fd) {}
  ~FolderFd() { Close(); }
  FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderFd& operator=(FolderFd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void Close();
  int fd_;
};

class LocalWriter final : public Filer {
 public:
  // `max_size_mib` caps the folder in MiB. With a deler, an upkeep thread measures the folder
  // at once, prunes whenever the figure passes the cap and re-measures every
  // `resync_interval`; without one the writer never prunes and keeps no thread.
  LocalWriter(std::string prefix_dir, int64_t max_size_mib, std::shared_ptr<Deler> deler,
              int64_t overflow_clean_num,
              std::chrono::milliseconds resync_interval = kFolderResyncInterval);
  // Stops and joins the upkeep thread.
  ~LocalWriter() override;
  LocalWriter(const LocalWriter&) = delete;
  LocalWriter& operator=(const LocalWriter&) = delete;

  using Filer::Write;
  Status Delete(const std::string& path) override;
  Result<std::string> Write(std::string_view data, const std::string& name,
                            const MayReplace& may_replace, std::string_view writer) override;
  bool Names(std::string_view text) const override;

  const std::string& prefix_dir() const { return prefix_dir_; }
  // The running size figure of the folder in bytes.
  int64_t size() const { return size_.load(std::memory_order_relaxed); }
  // Blocks until the first walk is done and no pruning is due or under way (for tests and
  // benchmarks; returns at once without an upkeep thread).
  void WaitForUpkeep();

 private:
  // Where a file is counted: the name of the entry at the top of the image folder that holds
  // `parts` (a name split at '/'), or "" for a loose file there.
  static std::string TopOf(const std::vector<std::string>& parts);
  // The same for a path in any spelling inside the image folder.
  std::string TopOfPath(const std::string& path) const;

  // Creates `leaf` in `folder` and writes `bytes` into it; false when the name is taken, and
  // then nothing was written. A failed write removes the file again. `path` names the file
  // in messages, `top` where it is counted.
  Result<bool> CreateFile(const FolderFd& folder, const std::string& leaf, const std::string& path,
                          const std::string& top, std::string_view bytes);
  // Writes `bytes` to a temporary file beside `leaf` and renames it over `leaf`.
  Status ReplaceFile(const FolderFd& folder, const std::string& leaf, const std::string& path,
                     const std::string& top, std::string_view bytes);
  // Opens the folders of `parts` (a name split at '/') and writes the last part there, or
  // beside it under a name of its own (Write); returns the path written. `path` is where
  // `parts` lead.
  Result<std::string> WriteInside(const std::vector<std::string>& parts, const std::string& path,
                                  std::string_view bytes, const MayReplace& may_replace,
                                  std::string_view writer);
  // Opens the image folder and, below it, each folder of `parts` but the last, creating the
  // missing ones and following no link; returns the innermost folder.
  Result<FolderFd> OpenFolderOf(const std::vector<std::string>& parts) const;
  // Adds `delta` to the figure of `top` and wakes the upkeep thread when the total passed the
  // cap.
  void Grow(const std::string& top, int64_t delta);
  // Sets the figure of `top` to `held`, what was found on disk; an entry found empty or gone
  // (held 0) is forgotten.
  void Correct(const std::string& top, int64_t held);

  // The upkeep thread: walk, prune while over the cap, wait.
  void Upkeep();
  void Resync();
  // Forgets the entries that are no longer on disk.
  void ForgetVanished();
  void PruneWhileOver();
  bool Over() const { return size() > max_bytes_; }

  // Constant after construction.
  const std::string prefix_dir_;
  const int64_t max_bytes_;
  const std::shared_ptr<Deler> deler_;
  const int64_t overflow_clean_num_;
  const std::chrono::milliseconds resync_interval_;

  std::mutex figures_mu_;
  std::map<std::string, int64_t> entries_;  // GUARDED_BY(figures_mu_): bytes below each top entry
  std::atomic<int64_t> size_{0};            // their sum; written under figures_mu_
  std::mutex mu_;
  std::condition_variable wake_;  // the upkeep thread waits here
  std::condition_variable idle_;  // WaitForUpkeep waits here
  bool stop_ = false;             // GUARDED_BY(mu_)
  bool prune_due_ = false;        // GUARDED_BY(mu_)
  bool busy_ = true;              // GUARDED_BY(mu_): walking or pruning
  std::thread upkeep_;            // started last
};

// The image store of the configuration: refuses an unsafe gat1400.prefix_dir
// (CheckImageFolder), then builds a writer with gat1400.max_size, the local pruner and
// gat1400.overflow_clean_num. `program_dir` and `config_dir` are the program's folder and its
// "configs" folder.
Result<std::shared_ptr<LocalWriter>> NewLocalWriter(const config::Gat1400& config,
                                                    const std::filesystem::path& program_dir,
                                                    const std::filesystem::path& config_dir);

// Bytes of every entry below `folder` that is not a folder, without following symbolic links.
// The first error stops the walk; the sum reached so far comes with it.
std::pair<int64_t, Status> GetDirSize(const std::filesystem::path& folder);

// Creates `folder` and its missing parents with mode 0750. Fails, naming it, when a part
// of the path exists and is not a folder.
Status MakeFolders(const std::filesystem::path& folder);

}  // namespace morvane::gat1400
