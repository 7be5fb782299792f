// The nonce counts of the nonces that authenticated, so that a captured "Authorization"
// header cannot be sent again.
//
// Only a nonce that passed a check is remembered, with the highest count accepted for it; a
// challenge adds nothing, so requests without credentials cannot push out what a device
// relies on. Entries are ordered by issue time. Once a nonce has outlived the nonce lifetime
// its entry goes (the time check refuses such a nonce before it gets here); when the table is
// full the entry of the oldest nonce goes (a nonce older still is refused without an entry). Either
// way the issue time of the entry removed becomes the horizon: a nonce issued at or before it that
// has no entry may have lost one, so its last count is unknown and it is refused as forgotten (the
// caller then sends a fresh challenge) instead of being taken for new.
//
// Thread-safety: every operation may be called from any thread; one lock guards the table, so
// two requests carrying the same nonce and count cannot both pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

#include "httpauth/nonce.h"

namespace morvane::httpauth {

class NonceCounts {
 public:
  enum class Verdict {
    kAccepted,   // the count is above every count accepted before for this nonce
    kReplayed,   // the count is not above the last accepted one
    kForgotten,  // the nonce may have lost its entry; its last count is unknown
  };

  // Holds at most `capacity` nonces; drops those issued more than `lifetime_ns` ago.
  NonceCounts(size_t capacity, int64_t lifetime_ns);

  // Records count `nc` of `nonce` at `now` (nanoseconds, the nonces' clock) when it is
  // accepted.
  Verdict Accept(const NonceID& nonce, uint64_t nc, int64_t now);

  // The number of nonces remembered.
  size_t size() const;

 private:
  void Drop(std::map<NonceID, uint64_t>::iterator it);  // REQUIRES: mu_ held

  // Constant after construction.
  const size_t capacity_;
  const int64_t lifetime_ns_;

  mutable std::mutex mu_;
  std::map<NonceID, uint64_t> counts_;  // GUARDED_BY(mu_): nonce -> last accepted count
  // GUARDED_BY(mu_): the issue time of the latest entry dropped.
  int64_t horizon_ = std::numeric_limits<int64_t>::min();
};

}  // namespace morvane::httpauth
