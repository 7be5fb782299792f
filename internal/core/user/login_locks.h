// Wrong-password locks, kept by account and client address together.
//
// A wrong password counts against the pair (account, address) that sent it, and the lock it
// sets refuses that account's logins from that address only. So a stranger guessing at an
// account locks out only himself, never its owner logging in from another address. The lock
// lengths follow LockLength on the wrong passwords in a row from that address; a successful
// login or password change from the address clears its pair.
//
// Held in memory, at most `capacity` pairs (LruTable): a flood of addresses pushes out the
// pairs used least recently, which then start again from nothing, as a new address would.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/core/user/lru_table.h"

namespace morvane::user {

// How long a pair is locked after a wrong password, given the wrong passwords in a row before
// this one: 0 or 1 none, 2 five minutes, 3 thirty minutes, 4 or more 24 hours.
std::chrono::seconds LockLength(int64_t wrong_before);

class LoginLocks {
 public:
  explicit LoginLocks(size_t capacity);

  // The end (Unix seconds) of the lock in force at `now` for `uid` from `address`; 0 when
  // there is none.
  int64_t LockEnd(int64_t uid, std::string_view address, int64_t now);

  // Counts a wrong password of `uid` from `address` at `now` and returns the end of the lock
  // it sets (`now` itself when it sets none).
  int64_t Failed(int64_t uid, std::string_view address, int64_t now);

  // Forgets the pair after a successful login or password change.
  void Clear(int64_t uid, std::string_view address);

 private:
  struct Pair {
    int64_t failures = 0;  // wrong passwords in a row
    int64_t lock_end = 0;  // Unix seconds
  };
  static std::string Key(int64_t uid, std::string_view address);

  std::mutex mu_;
  LruTable<Pair> pairs_;  // GUARDED_BY(mu_)
};

}  // namespace morvane::user
