/*
 * Reserves the first free ID for an owner and second for as long as its Lease lives. Issue enters
 * the ID in held_ and gives the Lease a pointer back to the issuer, through which the Lease's end
 * removes it again. Moving a Lease nulls the source's pointer, so one ID is not released twice.
 */
#include "internal/core/gat1400/platforms/issued_ids.h"

#include <utility>

namespace morvane::gat1400 {
namespace {

// Far more than the console sends to one platform in one second; ends the search should a
// store claim every ID.
constexpr int64_t kMaxSequence = 1000;

}  // namespace

IssuedIDs::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::move(other.id_)) {}

IssuedIDs::Lease& IssuedIDs::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The ID held so far has to go before owner_ and id_ are overwritten, or it would stay in
    // held_.
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = std::move(other.id_);
  }
  return *this;
}

IssuedIDs::Lease::~Lease() { Release(); }

void IssuedIDs::Lease::Release() {
  if (owner_ != nullptr) owner_->Release(id_);
  owner_ = nullptr;
}

Result<IssuedIDs::Lease> IssuedIDs::Issue(std::string_view owner, int64_t unix_seconds,
                                          const StoredFn& stored) {
  const std::string base = std::string(owner) + std::to_string(unix_seconds);
  // The stored callback runs under this lock, so it must not call Issue or end a lease of this
  // issuer: mu_ is not recursive.
  std::lock_guard lock(mu_);
  for (int64_t n = 0; n <= kMaxSequence; ++n) {
    std::string id = n == 0 ? base : base + std::to_string(n);
    if (held_.contains(id)) continue;
    auto in_store = stored(id);
    if (!in_store) return Unexpected(in_store.error());
    if (*in_store) continue;
    held_.insert(id);
    return Lease(this, std::move(id));
  }
  return Errorf("no free ID for {} at {}", owner, unix_seconds);
}

void IssuedIDs::Release(const std::string& id) {
  std::lock_guard lock(mu_);
  held_.erase(id);
}

}  // namespace morvane::gat1400
