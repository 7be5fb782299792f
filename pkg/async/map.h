// A concurrent map from text keys to shared records: the in-memory tables of the view library.
//
// The map holds std::shared_ptr<V>: a loaded record is shared with every other task that
// loads it, and stays alive while anyone holds it even after it is replaced or deleted. The
// map protects the table, not the record's fields; fields that change after storing must be
// atomics or be replaced by storing a new record.
//
// Thread-safety: every member may be called from any thread at any time. The table is split
// into shards, each behind its own reader-writer lock, so loads run in parallel and writers of
// different shards do not wait for each other. Range visits a copy of one shard at a time and
// holds no lock while the visitor runs, so the visitor may load, store and delete in the same
// map (including the key it is visiting) without deadlock.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane::async {

template <class V>
class Map {
 public:
  using Record = std::shared_ptr<V>;

  Map() = default;
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  // The record stored under `key`, or nullptr when there is none.
  Record Load(std::string_view key) const {
    const Shard& s = ShardOf(key);
    std::shared_lock lock(s.mu);
    auto it = s.entries.find(key);
    return it == s.entries.end() ? nullptr : it->second;
  }

  // Stores `record` under `key`, replacing any record stored there before. Storing nullptr is
  // the same as Delete, so Load's nullptr always means "absent".
  void Store(std::string key, Record record) {
    if (!record) {
      Delete(key);
      return;
    }
    Shard& s = ShardOf(key);
    std::unique_lock lock(s.mu);
    s.entries.insert_or_assign(std::move(key), std::move(record));
  }

  // Removes the entry of `key`; a missing key is no error.
  void Delete(std::string_view key) {
    Shard& s = ShardOf(key);
    std::unique_lock lock(s.mu);
    auto it = s.entries.find(key);
    if (it != s.entries.end()) s.entries.erase(it);
  }

  // Calls visit(key, record) once for each entry, in no fixed order, until it returns false.
  // Each key is visited at most once. An entry stored or deleted while Range runs may or may
  // not be visited, and if visited may show its old or its new record.
  template <class Visit>
  void Range(Visit&& visit) const {
    std::vector<std::pair<std::string, Record>> batch;
    for (const Shard& s : shards_) {
      batch.clear();
      {
        std::shared_lock lock(s.mu);
        batch.assign(s.entries.begin(), s.entries.end());
      }
      for (const auto& [key, record] : batch) {
        if (!visit(key, record)) return;
      }
    }
  }

  // Whether the map holds no entry; under concurrent writers, as Size.
  bool Empty() const {
    for (const Shard& s : shards_) {
      std::shared_lock lock(s.mu);
      if (!s.entries.empty()) return false;
    }
    return true;
  }

  // The number of entries; under concurrent writers a value the map held at some point
  // during the call or close to it.
  size_t Size() const {
    size_t n = 0;
    for (const Shard& s : shards_) {
      std::shared_lock lock(s.mu);
      n += s.entries.size();
    }
    return n;
  }

 private:
  // Lets find() take a string_view without building a std::string.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<std::string, Record, KeyHash, std::equal_to<>> entries;  // GUARDED_BY(mu)
  };

  static constexpr size_t kShards = 16;

  Shard& ShardOf(std::string_view key) { return shards_[KeyHash{}(key) % kShards]; }
  const Shard& ShardOf(std::string_view key) const { return shards_[KeyHash{}(key) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace morvane::async
