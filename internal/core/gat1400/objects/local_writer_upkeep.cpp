// The upkeep thread of LocalWriter: the size figures of the folder's entries, the walks that
// measure them, and the pruning that keeps the folder under its cap.
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "internal/core/gat1400/objects/filer.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace fs = std::filesystem;
namespace {

// After a pass that found nothing to remove while still over the cap (the rest is loose
// files or the figure is off), the thread rests this long before it tries again.
constexpr std::chrono::seconds kFruitlessPause{1};

// The bytes below each entry at the top of `folder` ("" for its loose files), without
// following symbolic links. A walk error is logged and keeps the sum reached so far.
std::map<std::string, int64_t> MeasureEntries(const std::string& folder) {
  std::map<std::string, int64_t> sizes;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (!fs::is_directory(status)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0) sizes[""] += st.st_size;
      continue;
    }
    const auto [bytes, walked] = GetDirSize(it->path());
    if (!walked) logger::Default().Warn("measure image folder", {{"err", walked.error()}});
    sizes[it->path().filename().string()] = bytes;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    logger::Default().Warn("measure image folder", {{"err", ec.message()}});
  }
  return sizes;
}

}  // namespace

void LocalWriter::Grow(const std::string& top, int64_t delta) {
  if (delta == 0) return;
  int64_t now = 0;
  {
    std::lock_guard lock(figures_mu_);
    entries_[top] += delta;
    now = size_.fetch_add(delta, std::memory_order_relaxed) + delta;
  }
  if (!deler_ || delta < 0 || now <= max_bytes_ || now - delta > max_bytes_) return;
  // Only the write that crosses the cap wakes the thread; later ones find it awake.
  {
    std::lock_guard lock(mu_);
    prune_due_ = true;
  }
  wake_.notify_one();
}

void LocalWriter::Correct(const std::string& top, int64_t held) {
  std::lock_guard lock(figures_mu_);
  auto it = entries_.find(top);
  const int64_t figure = it == entries_.end() ? 0 : it->second;
  size_.fetch_add(held - figure, std::memory_order_relaxed);
  if (held != 0) {
    entries_[top] = held;
  } else if (it != entries_.end()) {
    entries_.erase(it);
  }
}

void LocalWriter::WaitForUpkeep() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return stop_ || (!busy_ && !prune_due_); });
}

void LocalWriter::Resync() {
  // Changes made while the walk runs are counted again on top of what it found: a figure may
  // run ahead by them until the next walk, never behind.
  std::map<std::string, int64_t> before;
  {
    std::lock_guard lock(figures_mu_);
    before = entries_;
  }
  std::map<std::string, int64_t> walked = MeasureEntries(prefix_dir_);
  std::lock_guard lock(figures_mu_);
  for (const auto& [top, figure] : entries_) {
    const auto was = before.find(top);
    walked[top] += figure - (was == before.end() ? 0 : was->second);
  }
  std::erase_if(walked, [](const auto& entry) { return entry.second == 0; });
  int64_t total = 0;
  for (const auto& entry : walked) total += entry.second;
  entries_ = std::move(walked);
  size_.store(total, std::memory_order_relaxed);
}

void LocalWriter::ForgetVanished() {
  std::vector<std::string> tops;
  {
    std::lock_guard lock(figures_mu_);
    for (const auto& entry : entries_) {
      if (!entry.first.empty()) tops.push_back(entry.first);
    }
  }
  for (const std::string& top : tops) {
    struct stat st {};
    if (::lstat((fs::path(prefix_dir_) / top).c_str(), &st) != 0 && errno == ENOENT) {
      Correct(top, 0);
    }
  }
}

void LocalWriter::PruneWhileOver() {
  if (!Over()) return;
  // What an operator removed by hand (hours archived elsewhere) stops counting first.
  ForgetVanished();
  // The hour folder about to be pruned counts as the pass finds it on disk.
  const Deler::Excess excess = [this](const std::string& hour, int64_t held) {
    Correct(hour, held);
    return size() - max_bytes_;
  };
  while (Over()) {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
    }
    auto pruned = deler_->DeleteOldFiles(prefix_dir_, overflow_clean_num_, excess);
    if (!pruned) {
      logger::Default().Error("prune image folder", {{"err", pruned.error()}});
      return;
    }
    if (pruned->folders > 0) {
      Correct(pruned->hour, 0);
    } else if (pruned->bytes > 0) {
      Grow(pruned->hour, -pruned->bytes);
    }
    if (pruned->files == 0 && pruned->folders == 0) return;
  }
}

void LocalWriter::Upkeep() {
  auto next_walk = std::chrono::steady_clock::now();
  std::unique_lock lock(mu_);
  while (!stop_) {
    const bool walk = std::chrono::steady_clock::now() >= next_walk;
    prune_due_ = false;
    busy_ = true;
    lock.unlock();
    bool fruitless = false;
    try {
      if (walk) Resync();
      PruneWhileOver();
      fruitless = Over();
    } catch (const std::exception& e) {
      logger::Default().Error("image folder upkeep", {{"err", e.what()}});
    }
    lock.lock();
    if (walk) next_walk = std::chrono::steady_clock::now() + resync_interval_;
    busy_ = false;
    // A fruitless pass is not retried on every write: the thread rests first.
    if (fruitless) {
      prune_due_ = false;
      idle_.notify_all();
      wake_.wait_for(lock, kFruitlessPause, [&] { return stop_; });
      prune_due_ = Over();
      continue;
    }
    idle_.notify_all();
    wake_.wait_until(lock, next_walk, [&] { return stop_ || prune_due_; });
  }
  busy_ = false;
  idle_.notify_all();
}

}  // namespace morvane::gat1400
