#include "httpauth/nonce_counts.h"

namespace morvane::httpauth {

NonceCounts::NonceCounts(size_t capacity, int64_t lifetime_ns)
    : capacity_(capacity == 0 ? 1 : capacity), lifetime_ns_(lifetime_ns) {}

void NonceCounts::Drop(std::map<NonceID, uint64_t>::iterator it) {
  if (it->first.issued > horizon_) horizon_ = it->first.issued;
  counts_.erase(it);
}

NonceCounts::Verdict NonceCounts::Accept(const NonceID& nonce, uint64_t nc, int64_t now) {
  std::lock_guard lock(mu_);
  while (!counts_.empty() && now - counts_.begin()->first.issued > lifetime_ns_) {
    Drop(counts_.begin());
  }
  if (auto it = counts_.find(nonce); it != counts_.end()) {
    if (nc <= it->second) return Verdict::kReplayed;
    it->second = nc;
    return Verdict::kAccepted;
  }
  if (nonce.issued <= horizon_) return Verdict::kForgotten;
  if (counts_.size() >= capacity_) {
    // A nonce older than every one remembered would only push out a younger one; refused, it
    // has passed no check, so it may still come back with any count.
    if (nonce < counts_.begin()->first) return Verdict::kForgotten;
    Drop(counts_.begin());
  }
  counts_.emplace(nonce, nc);
  return Verdict::kAccepted;
}

size_t NonceCounts::size() const {
  std::lock_guard lock(mu_);
  return counts_.size();
}

}  // namespace morvane::httpauth
