// The image file store: where image and notification files are written, capped and pruned.
//
// `LocalWriter` writes below one image folder, one subfolder per hour, and on every tenth write
// measures the folder; above the cap it asks its `Deler` to prune the oldest hour. Write and
// Delete are called from many request and task threads at once: the write counter is the only
// shared state and is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/config/config.h"
#include "pkg/errors/error.h"

namespace morvane::gat1400 {

class Filer {
 public:
  virtual ~Filer() = default;
  // Removes a file inside the image folder (and its hour folder once empty). Paths outside
  // the folder, folders and missing files are left alone and reported as success.
  virtual Status Delete(const std::string& path) = 0;
  // Writes `data` under `name` (relative to the image folder) and returns the stored path.
  // Names ending ".json" are written verbatim, all others are Base64-decoded first.
  virtual Result<std::string> Write(std::string_view data, const std::string& name) = 0;
};

class Deler {
 public:
  virtual ~Deler() = default;
  // Removes at most n of the oldest files of the oldest hour folder below `folder`.
  virtual Status DeleteOldFiles(const std::string& folder, int64_t n) = 0;
};

// The pruner. Only the store's own hour folders (ten-digit names) are touched: loose files and
// other folders that someone keeps in the image folder are never removed.
class DeleteLocal final : public Deler {
 public:
  Status DeleteOldFiles(const std::string& folder, int64_t n) override;
};

class LocalWriter final : public Filer {
 public:
  // `max_size_mib` caps the folder in MiB; without a deler the writer never prunes.
  LocalWriter(std::string prefix_dir, int64_t max_size_mib, std::shared_ptr<Deler> deler,
              int64_t overflow_clean_num);

  Status Delete(const std::string& path) override;
  Result<std::string> Write(std::string_view data, const std::string& name) override;

  const std::string& prefix_dir() const { return prefix_dir_; }

 private:
  Status WriteBytes(const std::filesystem::path& path, std::string_view bytes);
  // Creates the target's folder and writes, once the folder is known to resolve inside.
  Status WriteInside(const std::filesystem::path& target, std::string_view bytes);

  const std::string prefix_dir_;
  const int64_t max_size_mib_;
  const std::shared_ptr<Deler> deler_;
  const int64_t overflow_clean_num_;
  std::atomic<int64_t> count_{-1};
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

// Creates `folder` and its missing parents with mode 0750.
Status MakeFolders(const std::filesystem::path& folder);

}  // namespace morvane::gat1400
