// Paging of management lists, the list reply and the progress record of batches.
//
// Plain values and pure functions, free of any transport; binding them from a request is the
// web kit's job (pkg/web/pager.h). Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::page {

// Paging read from the query string: "page", "size", "sort".
struct PagerFilter {
  int64_t Page = 0;
  int64_t Size = 0;
  std::string Sort;

  // Rows per page: 10 when Size is 1 or less, 10000 when above 10000, else Size.
  int64_t Limit() const;
  // Rows before the page: PageOffset(Page, Limit()) (filter.h).
  int64_t Offset() const;
};

// Page size of the import-history list: 1 when `size` is 0 or less, 100 above 100.
int64_t Limit(int64_t size);
// PageOffset(page, size) (filter.h): (page - 1) x size, 0 for a page of 1 or less, and a page
// past every row when the product does not fit.
int64_t Offset(int64_t page, int64_t size);

// The reply of a management list: {"total": N, "items": [...]}.
struct PageOutput {
  int64_t total = 0;
  std::string items = "[]";  // the page of rows as JSON text, an array; empty is written as null

  std::string ToJSON() const;
};

// Progress of a batch, sent as server-sent events during an import. "err" is left out when
// empty.
struct Chunk {
  int64_t total = 0;
  int64_t current = 0;
  int64_t success = 0;
  int64_t failure = 0;
  std::string err;

  std::string ToJSON() const;
};

}  // namespace morvane::page
