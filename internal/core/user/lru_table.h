// A table of values by text key that holds at most a fixed number of entries: when a new key
// finds it full, the entry used least recently goes.
//
// The per-address tables of the user core are built on it, so that a flood of addresses costs
// bounded memory. Losing an old entry there gives its address a fresh start, which any new
// address has anyway.
//
// Thread-compatible: the owner guards it with its own lock.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace morvane::user {

template <class V>
class LruTable {
 public:
  explicit LruTable(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // The value of `key`, now the most recently used; nullptr when there is none.
  V* Find(std::string_view key) {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // The value of `key`, made from `fresh` when there is none (pushing out the least recently
  // used entry when full); now the most recently used.
  V& FindOrAdd(std::string_view key, V fresh) {
    if (V* found = Find(key)) return *found;
    if (index_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(std::string(key), std::move(fresh));
    index_.emplace(order_.front().first, order_.begin());
    return order_.front().second;
  }

  void Erase(std::string_view key) {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
  }

  size_t size() const { return index_.size(); }

 private:
  using Order = std::list<std::pair<std::string, V>>;  // most recently used first

  const size_t capacity_;
  Order order_;
  std::unordered_map<std::string, typename Order::iterator> index_;
};

}  // namespace morvane::user
