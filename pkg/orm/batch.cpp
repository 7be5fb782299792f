/*
 * Cuts a row range into power-of-two batches for a callback.
 */
#include "pkg/orm/batch.h"

namespace morvane::orm {

Status ForEachBatch(size_t n, const std::function<Status(size_t begin, size_t count)>& fn) {
  size_t begin = 0;
  for (size_t size = kMaxBatchRows; size > 0; size /= 2) {
    // Below 64 each size fits at most once: 200 is 64+64+64+8.
    while (n - begin >= size) {
      if (auto st = fn(begin, size); !st) return st;
      begin += size;
    }
  }
  return {};
}

}  // namespace morvane::orm
