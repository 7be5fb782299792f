// A count of holders per client address, under a cap in total and a cap per address.
//
// The transport takes a slot for every connection it keeps and the event server one for every
// open stream, so that no single client, and no crowd of them, holds more than its share of
// descriptors. A slot is given back when it is destroyed.
//
// Thread-safety: Acquire may be called from any thread; a Slot belongs to one owner at a time
// and may be destroyed on any thread, also after every other reference to the table is gone.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane::server {

class AddressSlots : public std::enable_shared_from_this<AddressSlots> {
 public:
  // One holder's place in the table; empty when it was refused or has been given back.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot() { Release(); }

    explicit operator bool() const { return table_ != nullptr; }
    // Gives the place back at once; later calls do nothing.
    void Release();

   private:
    friend class AddressSlots;
    Slot(std::shared_ptr<AddressSlots> table, std::string address)
        : table_(std::move(table)), address_(std::move(address)) {}

    std::shared_ptr<AddressSlots> table_;
    std::string address_;
  };

  // Caps of 0 are taken as 1.
  static std::shared_ptr<AddressSlots> New(size_t total, size_t per_address);

  // A place for `address`, or an empty Slot when the table or that address is full.
  Slot Acquire(std::string_view address);

  // The places held now.
  size_t held() const;

 private:
  AddressSlots(size_t total, size_t per_address) : total_(total), per_address_(per_address) {}
  void Give(const std::string& address);

  const size_t total_;
  const size_t per_address_;
  mutable std::mutex mu_;
  size_t held_ = 0;                                  // GUARDED_BY(mu_)
  std::unordered_map<std::string, size_t> by_addr_;  // GUARDED_BY(mu_); no zero entries
};

}  // namespace morvane::server
