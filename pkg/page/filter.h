// Paging of GA/T 1400 list queries, as read from the query string.
//
// Plain values and pure functions, free of any transport; binding them from a request is the
// web kit's job (pkg/web/pager.h). Safe from any thread.
#pragma once

#include <cstdint>

namespace morvane::page {

struct Filter {
  int64_t MaxNumRecordReturn = 0;
  int64_t PageRecordNum = 0;
  int64_t RecordStartNo = 0;  // counts pages from 1, not records

  // PageRecordNum; when that is 0 or less and MaxNumRecordReturn is positive,
  // MaxNumRecordReturn; when still 0 or less, 100. No upper bound.
  int64_t Limit() const;
  // (RecordStartNo - 1) x Limit(), a negative result taken as 0.
  int64_t Offset() const;
};

}  // namespace morvane::page
