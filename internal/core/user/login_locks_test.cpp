#include "internal/core/user/login_locks.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane::user {
namespace {

constexpr int64_t kStart = 1'700'000'000;

TEST(LoginLocks, WrongPasswordsInARowLockByTheTable) {
  LoginLocks locks(100);
  // The lock each wrong password sets, as seconds after it, with the attempts a lock allows
  // waited out in between.
  const int64_t want[] = {0, 0, 300, 1800, 86400, 86400};
  int64_t now = kStart;
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(locks.LockEnd(1, "10.0.0.1", now), 0) << i;
    const int64_t end = locks.Failed(1, "10.0.0.1", now);
    EXPECT_EQ(end - now, want[i]) << i;
    if (want[i] > 0) {
      EXPECT_EQ(locks.LockEnd(1, "10.0.0.1", end - 1), end) << i;
      EXPECT_EQ(locks.LockEnd(1, "10.0.0.2", now), 0) << "another address " << i;
      EXPECT_EQ(locks.LockEnd(2, "10.0.0.1", now), 0) << "another account " << i;
    }
    now = end;  // the lock ends at its last second
  }
  locks.Clear(1, "10.0.0.1");
  EXPECT_EQ(locks.Failed(1, "10.0.0.1", now), now) << "a cleared pair starts from nothing";
}

// A flood of addresses keeps the table at its size and pushes out the pairs used least
// recently; a lock that its address keeps running into stays.
TEST(LoginLocks, AFloodOfAddressesCannotLiftALockInUse) {
  LoginLocks locks(100);
  for (int i = 0; i < 3; ++i) locks.Failed(1, "10.0.0.1", kStart);
  const int64_t end = kStart + 300;
  for (int i = 0; i < 5000; ++i) {
    locks.Failed(1, "192.168." + std::to_string(i), kStart);
    if (i % 50 == 0) {
      ASSERT_EQ(locks.LockEnd(1, "10.0.0.1", kStart), end) << i;
    }
  }
  EXPECT_EQ(locks.LockEnd(1, "10.0.0.1", kStart), end);
}

TEST(LruTable, HoldsItsCapacityAndDropsTheLeastRecentlyUsed) {
  LruTable<int> t(3);
  t.FindOrAdd("a", 1);
  t.FindOrAdd("b", 2);
  t.FindOrAdd("c", 3);
  ASSERT_NE(t.Find("a"), nullptr);  // "b" is now the least recently used
  EXPECT_EQ(t.FindOrAdd("c", 30), 3) << "an existing value is kept";
  t.FindOrAdd("d", 4);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.Find("b"), nullptr);
  for (const char* kept : {"a", "c", "d"}) EXPECT_NE(t.Find(kept), nullptr) << kept;
  t.Erase("c");
  t.Erase("missing");
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.Find("c"), nullptr);
}

}  // namespace
}  // namespace morvane::user
