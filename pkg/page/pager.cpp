/*
 * Turns requested page sizes into bounded row limits and offsets, and writes list replies and
 * batch progress as JSON text.
 */
#include "pkg/page/pager.h"

#include "pkg/page/filter.h"

#include <fmt/format.h>

#include "pkg/json/escape.h"

namespace morvane::page {

int64_t PagerFilter::Limit() const {
  if (Size <= 1) return 10;
  if (Size > 10000) return 10000;
  return Size;
}

// Uses the corrected limit, not Size: page 3 with Size 0 skips (3 - 1) x 10 = 20 rows.
int64_t PagerFilter::Offset() const { return PageOffset(Page, Limit()); }

int64_t Limit(int64_t size) {
  if (size <= 0) return 1;
  if (size > 100) return 100;
  return size;
}

int64_t Offset(int64_t page, int64_t size) { return PageOffset(page, size); }

std::string PageOutput::ToJSON() const {
  // The rows go in unescaped, so items must already be valid JSON.
  return fmt::format("{{\"total\":{},\"items\":{}}}", total, items.empty() ? "null" : items);
}

std::string Chunk::ToJSON() const {
  std::string out = fmt::format("{{\"total\":{},\"current\":{},\"success\":{},\"failure\":{}",
                                total, current, success, failure);
  if (!err.empty()) {
    out.append(",\"err\":");
    json::AppendString(out, err);
  }
  out.push_back('}');
  return out;
}

}  // namespace morvane::page
