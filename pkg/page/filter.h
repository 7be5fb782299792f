// Paging of GA/T 1400 list queries, as read from the query string.
//
// Plain values and pure functions, free of any transport; binding them from a request is the
// web kit's job (pkg/web/pager.h). Safe from any thread.
#pragma once

#include <cstdint>

namespace morvane::page {

// The most rows one page of any list gives, the management paging's cap.
inline constexpr int64_t kMaxPageRows = 10000;

// Rows before page `page` (counted from 1) of `limit` rows: 0 for a page of 1 or less, the
// largest int64_t when the product does not fit (a page past every row).
int64_t PageOffset(int64_t page, int64_t limit);

struct Filter {
  int64_t MaxNumRecordReturn = 0;
  int64_t PageRecordNum = 0;
  int64_t RecordStartNo = 0;  // counts pages from 1, not records

  // PageRecordNum; when that is 0 or less and MaxNumRecordReturn is positive,
  // MaxNumRecordReturn; when still 0 or less, 100; at most kMaxPageRows.
  int64_t Limit() const;
  // PageOffset(RecordStartNo, Limit()).
  int64_t Offset() const;
};

}  // namespace morvane::page
