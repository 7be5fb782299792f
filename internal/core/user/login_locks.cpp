/*
 * Failed counts a wrong password and stores when its lock ends, LockEnd reads that end back, and
 * Clear drops the pair. Every operation takes the mutex, LockEnd included, because even a lookup
 * in the table moves the entry to the front.
 */
#include "internal/core/user/login_locks.h"

#include <fmt/format.h>

namespace morvane::user {

std::chrono::seconds LockLength(int64_t wrong_before) {
  using std::chrono::hours;
  using std::chrono::minutes;
  if (wrong_before <= 1) return std::chrono::seconds(0);
  if (wrong_before == 2) return minutes(5);
  if (wrong_before == 3) return minutes(30);
  return hours(24);
}

LoginLocks::LoginLocks(size_t capacity) : pairs_(capacity) {}

std::string LoginLocks::Key(int64_t uid, std::string_view address) {
  // The space keeps pairs apart: without it, account 1 at "2::1" and account 12 at "::1" would
  // share a key.
  return fmt::format("{} {}", uid, address);
}

int64_t LoginLocks::LockEnd(int64_t uid, std::string_view address, int64_t now) {
  std::lock_guard lock(mu_);
  const Pair* pair = pairs_.Find(Key(uid, address));
  return pair && now < pair->lock_end ? pair->lock_end : 0;
}

int64_t LoginLocks::Failed(int64_t uid, std::string_view address, int64_t now) {
  std::lock_guard lock(mu_);
  Pair& pair = pairs_.FindOrAdd(Key(uid, address), Pair{});
  // The length depends on the failures before this one, so the count rises afterwards: the third
  // wrong password finds 2 and locks for 300 seconds.
  pair.lock_end = now + LockLength(pair.failures).count();
  ++pair.failures;
  return pair.lock_end;
}

void LoginLocks::Clear(int64_t uid, std::string_view address) {
  std::lock_guard lock(mu_);
  pairs_.Erase(Key(uid, address));
}

}  // namespace morvane::user
