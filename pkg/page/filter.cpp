#include "pkg/page/filter.h"

#include <limits>

namespace morvane::page {

int64_t Filter::Limit() const {
  int64_t size = PageRecordNum;
  if (size <= 0 && MaxNumRecordReturn > 0) size = MaxNumRecordReturn;
  if (size <= 0) return 100;
  return size > kMaxPageRows ? kMaxPageRows : size;
}

int64_t Filter::Offset() const { return PageOffset(RecordStartNo, Limit()); }

int64_t PageOffset(int64_t page, int64_t limit) {
  if (page <= 1 || limit <= 0) return 0;
  int64_t offset = 0;
  // A page number so large that its offset overflows lies past every row.
  if (__builtin_mul_overflow(page - 1, limit, &offset)) return std::numeric_limits<int64_t>::max();
  return offset;
}

}  // namespace morvane::page
