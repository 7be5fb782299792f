/*
 * Counts places under one mutex; Acquire hands out a Slot that shares ownership of the table and
 * returns its place through Give.
 */
#include "pkg/server/address_slots.h"

#include <algorithm>

namespace morvane::server {

AddressSlots::Slot& AddressSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // Overwriting table_ without this would leave the old place counted for good.
    Release();
    table_ = std::move(other.table_);
    address_ = std::move(other.address_);
  }
  return *this;
}

void AddressSlots::Slot::Release() {
  if (!table_) return;
  // Give comes before the reset: this reference may be the last one keeping the table alive.
  table_->Give(address_);
  table_.reset();
}

std::shared_ptr<AddressSlots> AddressSlots::New(size_t total, size_t per_address) {
  return std::shared_ptr<AddressSlots>(
      new AddressSlots(std::max<size_t>(total, 1), std::max<size_t>(per_address, 1)));
}

AddressSlots::Slot AddressSlots::Acquire(std::string_view address) {
  std::string key(address);
  {
    std::lock_guard lock(mu_);
    if (held_ >= total_) return {};
    // A new entry starts at 0, below a cap of at least 1, so a refusal leaves no zero entry.
    size_t& mine = by_addr_[key];
    if (mine >= per_address_) return {};
    ++mine;
    ++held_;
  }
  return Slot(shared_from_this(), std::move(key));
}

void AddressSlots::Give(const std::string& address) {
  std::lock_guard lock(mu_);
  const auto it = by_addr_.find(address);
  if (it == by_addr_.end()) return;
  --held_;
  if (--it->second == 0) by_addr_.erase(it);
}

size_t AddressSlots::held() const {
  std::lock_guard lock(mu_);
  return held_;
}
}  // namespace morvane::server
