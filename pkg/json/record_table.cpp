#include "pkg/json/record_table.h"

namespace morvane::json::internal {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

size_t FoldedHash::operator()(std::string_view s) const {
  // FNV-1a over the lower-cased bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<uint8_t>(Lower(c));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

RecordTable::RecordTable(std::vector<Slot> slots) : slots_(std::move(slots)) {
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    // emplace keeps the first slot of a key: the earlier field wins, as in the declared order.
    exact_.emplace(slots_[i].key, i);
    folded_.emplace(slots_[i].key, i);
  }
}

const Slot* RecordTable::Find(std::string_view key) const {
  if (auto it = exact_.find(key); it != exact_.end()) return &slots_[it->second];
  if (auto it = folded_.find(key); it != folded_.end()) return &slots_[it->second];
  return nullptr;
}

}  // namespace morvane::json::internal
