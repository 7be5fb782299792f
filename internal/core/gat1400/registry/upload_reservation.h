// The objects of one upload counted against its device's daily cap before they are stored.
//
// The registry's admission counts one object in the same atomic step that checks the cap and
// hands out a reservation holding it; once the upload's objects are known, Grow counts more of
// them in further atomic steps, as far as the cap allows. Settle(n) leaves n of the held objects
// counted (those the upload stored) and gives the rest back; destroying the reservation gives
// back all it still holds, so a request that fails before anything is stored does not use up
// the allowance. Concurrent uploads together never hold more than the cap. A recount of the day
// that happens in between makes the give-back a no-op: the recount already holds the figure of
// what was stored.
//
// Thread-safety: one reservation belongs to one request; the entry's fields are atomic.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "internal/core/gat1400/registry/entries.h"

namespace morvane::gat1400 {

class UploadReservation {
 public:
  UploadReservation() = default;
  // Holds `held` objects already counted on `entry`.
  UploadReservation(std::shared_ptr<DeviceInfo> entry, int64_t held)
      : entry_(std::move(entry)), epoch_(entry_ ? entry_->CountEpoch.load() : 0), held_(held) {}
  UploadReservation(UploadReservation&& other) noexcept
      : entry_(std::move(other.entry_)), epoch_(other.epoch_), held_(other.held_) {}
  UploadReservation& operator=(UploadReservation&& other) noexcept {
    if (this != &other) {
      GiveBack();
      entry_ = std::move(other.entry_);
      epoch_ = other.epoch_;
      held_ = other.held_;
    }
    return *this;
  }
  UploadReservation(const UploadReservation&) = delete;
  UploadReservation& operator=(const UploadReservation&) = delete;
  ~UploadReservation() { GiveBack(); }

  // Counts more objects until `total` are held or the cap leaves no room, and returns how many
  // of `total` may be stored. An empty reservation (the sender has no device entry, so no cap
  // applies) allows all of them.
  int64_t Grow(int64_t total) {
    if (!entry_) return total;
    if (total > held_) held_ += entry_->Reserve(total - held_);
    return std::min(held_, total);
  }

  // The upload stored `used` of the held objects: they stay counted, the rest is given back.
  void Settle(int64_t used) {
    held_ -= std::clamp<int64_t>(used, 0, held_);
    GiveBack();
  }
  // Every held object stays counted.
  void Keep() { entry_.reset(); }

  // Gives back what is held now; later calls do nothing.
  void GiveBack() {
    if (!entry_) return;
    if (held_ > 0 && entry_->CountEpoch.load() == epoch_) entry_->CurrentCount.fetch_sub(held_);
    entry_.reset();
  }

 private:
  std::shared_ptr<DeviceInfo> entry_;
  uint64_t epoch_ = 0;
  int64_t held_ = 0;
};

}  // namespace morvane::gat1400
