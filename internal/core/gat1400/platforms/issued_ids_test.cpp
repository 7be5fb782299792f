/*
 * Checks which ID IssuedIDs picks when earlier ones are held by leases, stored as rows, or both,
 * and that failures and concurrent requests leave its bookkeeping right. The second is fixed and
 * StoreOf stands in for the row lookup, so the expected IDs can be written out in full. Leases
 * kept in variables hold their IDs; those of temporaries end with their statement.
 */
#include "internal/core/gat1400/platforms/issued_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morvane::gat1400 {
namespace {

constexpr int64_t kSecond = 1'797'415'200;
constexpr char kOwner[] = "34020000005030000002";
const std::string kBase = std::string(kOwner) + "1797415200";

// A store that has the IDs in `rows`.
IssuedIDs::StoredFn StoreOf(std::set<std::string> rows) {
  return
      [rows = std::move(rows)](const std::string& id) -> Result<bool> { return rows.contains(id); };
}

TEST(IssuedIDs, HeldAndStoredIDsAreSkippedAndAReleasedOneComesBack) {
  IssuedIDs ids;
  auto first = ids.Issue(kOwner, kSecond, StoreOf({}));
  auto second = ids.Issue(kOwner, kSecond, StoreOf({}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id(), kBase);
  EXPECT_EQ(second->id(), kBase + "1");
  EXPECT_EQ(ids.Issue(kOwner, kSecond + 1, StoreOf({}))->id(), std::string(kOwner) + "1797415201");

  // Once its request is over the ID is free again, unless its row was stored.
  *first = IssuedIDs::Lease();
  EXPECT_EQ(ids.Issue(kOwner, kSecond, StoreOf({}))->id(), kBase);
  // The base is stored and base + "1" is still held by second, so the search reaches 2. The lease
  // of the line above has already ended and plays no part.
  EXPECT_EQ(ids.Issue(kOwner, kSecond, StoreOf({kBase}))->id(), kBase + "2");

  // A new process in the same second finds the rows of the old one.
  IssuedIDs restarted;
  EXPECT_EQ(restarted.Issue(kOwner, kSecond, StoreOf({kBase, kBase + "1"}))->id(), kBase + "2");
}

TEST(IssuedIDs, LookupFailureAndAStoreThatHasEveryIDFail) {
  IssuedIDs ids;
  auto failed =
      ids.Issue(kOwner, kSecond, [](const std::string&) -> Result<bool> { return Errorf("down"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "down");
  // The search tries the bare base and the suffixes 1 to 1000, then gives up.
  auto full = ids.Issue(kOwner, kSecond, [](const std::string&) -> Result<bool> { return true; });
  ASSERT_FALSE(full);
  // Nothing stays held after a failure.
  EXPECT_EQ(ids.Issue(kOwner, kSecond, StoreOf({}))->id(), kBase);
}

TEST(IssuedIDs, RequestsAtOnceGetDistinctIDs) {
  IssuedIDs ids;
  constexpr int kThreads = 8;
  constexpr int kEach = 20;
  // Declared after ids, so the leases are destroyed first, while the issuer they point to still
  // exists. Sized up front, so each thread appends only to its own element.
  std::vector<std::vector<IssuedIDs::Lease>> held(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto lease = ids.Issue(kOwner, kSecond, StoreOf({}));
        if (lease) held[t].push_back(std::move(*lease));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> distinct;
  for (const auto& leases : held) {
    for (const auto& lease : leases) distinct.insert(lease.id());
  }
  // The store is empty, so held_ alone keeps the 8 * 20 = 160 IDs apart. A failed Issue would
  // lower the count just as a duplicate would.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace morvane::gat1400
