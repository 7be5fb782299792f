#include "pkg/web/pager.h"

#include <fmt/format.h>

#include "pkg/json/escape.h"
#include "pkg/web/context.h"

namespace morvane::web {

int64_t PagerFilter::Limit() const {
  if (Size <= 1) return 10;
  if (Size > 10000) return 10000;
  return Size;
}

int64_t PagerFilter::Offset() const { return ((Page <= 0 ? 1 : Page) - 1) * Limit(); }

Result<PagerFilter> BindPagerFilter(const Context& c) {
  PagerFilter out;
  auto page = c.QueryInt("page");
  if (!page) return Unexpected(page.error());
  auto size = c.QueryInt("size");
  if (!size) return Unexpected(size.error());
  out.Page = *page;
  out.Size = *size;
  out.Sort = c.Query("sort");
  return out;
}

int64_t Limit(int64_t size) {
  if (size <= 0) return 1;
  if (size > 100) return 100;
  return size;
}

int64_t Offset(int64_t page, int64_t size) {
  if (page <= 0) return 0;
  return (page - 1) * size;
}

std::string PageOutput::ToJSON() const {
  return fmt::format("{{\"total\":{},\"items\":{}}}", total,
                     items.text.empty() ? "null" : items.text);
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

}  // namespace morvane::web
