#include "pkg/page/filter.h"

namespace morvane::page {

int64_t Filter::Limit() const {
  int64_t size = PageRecordNum;
  if (size <= 0 && MaxNumRecordReturn > 0) size = MaxNumRecordReturn;
  return size <= 0 ? 100 : size;
}

int64_t Filter::Offset() const {
  const int64_t offset = (RecordStartNo - 1) * Limit();
  return offset < 0 ? 0 : offset;
}

}  // namespace morvane::page
