/*
 * Checks Map first from a single thread and then under concurrent load. The helpers fill a table
 * whose key text repeats the stored number, so a visitor can tell whether a key and its record
 * belong together. The visitor tests count visits per key in a std::map of their own. The last
 * test joins its writers before it lets the reader and the sweeper stop, and judges the table once
 * no other thread is running.
 */
#include "pkg/async/map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace morvane::async {
namespace {

using IntMap = Map<int>;

std::shared_ptr<int> Int(int v) { return std::make_shared<int>(v); }

IntMap& Fill(IntMap& m, int n, std::string_view prefix = "k") {
  for (int i = 0; i < n; ++i) m.Store(std::string(prefix) + std::to_string(i), Int(i));
  return m;
}

TEST(Map, StoreLoadDelete) {
  IntMap m;
  EXPECT_EQ(m.Load("a"), nullptr);
  m.Store("a", Int(1));
  m.Store("a", Int(2));
  ASSERT_NE(m.Load("a"), nullptr);
  EXPECT_EQ(*m.Load("a"), 2);
  EXPECT_EQ(m.Size(), 1u);

  m.Delete("missing");
  EXPECT_EQ(m.Load("missing"), nullptr);
  EXPECT_EQ(m.Size(), 1u);

  m.Store("a", nullptr);  // storing nothing removes the entry
  EXPECT_EQ(m.Load("a"), nullptr);
  EXPECT_EQ(m.Size(), 0u);
}

TEST(Map, RangeVisitsEachEntryOnceAndStopsOnFalse) {
  IntMap m;
  Fill(m, 300);
  std::map<std::string, int> seen;
  m.Range([&](const std::string& key, const std::shared_ptr<int>& v) {
    seen[key] += 1;
    EXPECT_EQ(key, "k" + std::to_string(*v));
    return true;
  });
  EXPECT_EQ(seen.size(), 300u);
  for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << key;

  int visits = 0;
  m.Range([&](const std::string&, const std::shared_ptr<int>&) {
    ++visits;
    // Returning false must end the walk over all shards, not just the current batch, so one visit
    // is expected out of 300 entries.
    return false;
  });
  EXPECT_EQ(visits, 1);
}

TEST(Map, VisitorMayDeleteAndStoreInTheSameMap) {
  IntMap m;
  Fill(m, 300);
  std::map<std::string, int> seen;
  m.Range([&](const std::string& key, const std::shared_ptr<int>& v) {
    seen[key] += 1;
    m.Delete(key);
    // Range copied this shard before visiting, so an "n" key landing here is not visited, while
    // one landing in a later shard is. The 'k' test keeps visited "n" keys from being stored again
    // under yet longer names.
    if (key[0] == 'k') m.Store("n" + key, v);  // lands in this or another shard
    return true;
  });
  for (const auto& [key, n] : seen) EXPECT_EQ(n, 1) << key;
  // Every original key was visited and removed; new keys are there unless visited.
  for (int i = 0; i < 300; ++i) {
    const std::string k = "k" + std::to_string(i);
    EXPECT_EQ(m.Load(k), nullptr) << k;
    EXPECT_EQ(seen.count(k), 1u) << k;
    // A visited "n" key was deleted and not stored again, so each one is either in `seen` or in
    // the map, never both.
    EXPECT_EQ(m.Load("n" + k) != nullptr, seen.count("n" + k) == 0) << k;
  }
}

// Writers, readers and a sweeping visitor at once; run under ThreadSanitizer as well.
TEST(Map, ConcurrentWritersReadersAndDeletingVisitor) {
  IntMap m;
  constexpr int kWriters = 4, kKeys = 500;
  std::atomic<bool> writing{true};
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < kKeys; ++i) {
        const std::string suffix = std::to_string(t) + "-" + std::to_string(i);
        m.Store("keep" + suffix, Int(i));
        m.Store("keep" + suffix, Int(i + 1));
        m.Store("tmp" + suffix, Int(-1));
      }
    });
  }
  threads.emplace_back([&] {
    while (writing.load()) {
      for (int i = 0; i < kKeys; ++i) {
        auto v = m.Load("keep0-" + std::to_string(i));
        // For i = 7 the writer stores 7 and then 8, so a load may give nullptr, 7 or 8.
        if (v && *v != i && *v != i + 1) bad_reads++;
      }
    }
  });
  auto sweep = [&m] {
    m.Range([&m](const std::string& key, const std::shared_ptr<int>&) {
      if (key.starts_with("tmp")) m.Delete(key);
      return true;
    });
  };
  std::thread sweeper([&] {
    while (writing.load()) sweep();
  });
  for (int t = 0; t < kWriters; ++t) threads[t].join();
  // Cleared after the writers have joined, so sweeping and reading may overlap all the writing;
  // the joins below would hang without it.
  writing = false;
  threads.back().join();
  sweeper.join();
  // The sweeper may have passed a shard before the last "tmp" key landed there. This pass removes
  // the leftovers, leaving 4 * 500 = 2000 "keep" entries.
  sweep();

  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(m.Size(), size_t{kWriters * kKeys});
  for (int t = 0; t < kWriters; ++t) {
    for (int i = 0; i < kKeys; ++i) {
      auto v = m.Load("keep" + std::to_string(t) + "-" + std::to_string(i));
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(*v, i + 1);
    }
  }
}

}  // namespace
}  // namespace morvane::async
