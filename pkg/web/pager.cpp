/*
 * Turns query parameters into paging values. Integers are read one at a time and the first that
 * fails ends the binding with its error, so a caller gets a complete filter or none. Ranges are
 * not checked here.
 */
#include "pkg/web/pager.h"

#include "pkg/web/context.h"

namespace morvane::web {

Result<page::PagerFilter> BindPagerFilter(const Context& c) {
  page::PagerFilter out;
  auto page = c.QueryInt("page");
  if (!page) return Unexpected(page.error());
  auto size = c.QueryInt("size");
  if (!size) return Unexpected(size.error());
  out.Page = *page;
  out.Size = *size;
  // Sort is passed on as text, unchecked.
  out.Sort = c.Query("sort");
  return out;
}

Result<page::Filter> BindFilter(const Context& c) {
  page::Filter out;
  struct Field {
    const char* name;
    int64_t* target;
  };
  for (const Field& field :
       {Field{"MaxNumRecordReturn", &out.MaxNumRecordReturn},
        Field{"PageRecordNum", &out.PageRecordNum}, Field{"RecordStartNo", &out.RecordStartNo}}) {
    auto value = c.QueryInt(field.name);
    if (!value) return Unexpected(value.error());
    *field.target = *value;
  }
  return out;
}

}  // namespace morvane::web
