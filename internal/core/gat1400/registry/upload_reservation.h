// One upload counted against its device's daily cap before it is stored.
//
// The registry's admission counts an upload in the same atomic step that checks the cap and
// hands out a reservation. Keep() leaves the count as it is (the upload was taken in);
// destroying the reservation without Keep() gives the count back, so a request that fails
// before anything is stored does not use up the allowance. A recount of the day that happens
// in between makes the give-back a no-op: the recount already holds the true figure.
//
// Thread-safety: one reservation belongs to one request; the entry's fields are atomic.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "internal/core/gat1400/registry/entries.h"

namespace morvane::gat1400 {

class UploadReservation {
 public:
  UploadReservation() = default;
  explicit UploadReservation(std::shared_ptr<DeviceInfo> entry)
      : entry_(std::move(entry)), epoch_(entry_ ? entry_->CountEpoch.load() : 0) {}
  UploadReservation(UploadReservation&& other) noexcept
      : entry_(std::move(other.entry_)), epoch_(other.epoch_) {}
  UploadReservation& operator=(UploadReservation&& other) noexcept {
    if (this != &other) {
      GiveBack();
      entry_ = std::move(other.entry_);
      epoch_ = other.epoch_;
    }
    return *this;
  }
  UploadReservation(const UploadReservation&) = delete;
  UploadReservation& operator=(const UploadReservation&) = delete;
  ~UploadReservation() { GiveBack(); }

  // The upload was taken in: it stays counted.
  void Keep() { entry_.reset(); }

  // Gives the count back now; later calls do nothing.
  void GiveBack() {
    if (!entry_) return;
    if (entry_->CountEpoch.load() == epoch_) entry_->CurrentCount.fetch_sub(1);
    entry_.reset();
  }

 private:
  std::shared_ptr<DeviceInfo> entry_;
  uint64_t epoch_ = 0;
};

}  // namespace morvane::gat1400
