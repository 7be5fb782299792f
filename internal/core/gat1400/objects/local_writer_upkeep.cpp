// The upkeep thread of LocalWriter: the walks that measure the folder and the pruning that
// keeps it under its cap.
#include "internal/core/gat1400/objects/filer.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

// After a pass that found nothing to remove while still over the cap (the rest is loose
// files or the figure is off), the thread rests this long before it tries again.
constexpr std::chrono::seconds kFruitlessPause{1};

}  // namespace

void LocalWriter::Grow(int64_t delta) {
  if (delta == 0) return;
  const int64_t now = size_.fetch_add(delta, std::memory_order_relaxed) + delta;
  if (!deler_ || delta < 0 || now <= max_bytes_ || now - delta > max_bytes_) return;
  // Only the write that crosses the cap wakes the thread; later ones find it awake.
  {
    std::lock_guard lock(mu_);
    prune_due_ = true;
  }
  wake_.notify_one();
}

void LocalWriter::WaitForUpkeep() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return stop_ || (!busy_ && !prune_due_); });
}

void LocalWriter::Resync() {
  // Changes made while the walk runs are counted again on top of what it found: the figure
  // may run ahead by them until the next walk, never behind.
  const int64_t before = size();
  const auto [walked, st] = GetDirSize(prefix_dir_);
  if (!st) logger::Default().Warn("measure image folder", {{"err", st.error()}});
  const int64_t during = size() - before;
  size_.store(walked + during, std::memory_order_relaxed);
}

void LocalWriter::PruneWhileOver() {
  while (Over()) {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
    }
    auto pruned = deler_->DeleteOldFiles(prefix_dir_, overflow_clean_num_, size() - max_bytes_);
    if (!pruned) {
      logger::Default().Error("prune image folder", {{"err", pruned.error()}});
      return;
    }
    size_.fetch_sub(pruned->bytes, std::memory_order_relaxed);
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
