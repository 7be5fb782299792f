// Binding of the paging values (pkg/page) from a request's query string.
//
// Request-local; call on the request's thread.
#pragma once

#include "pkg/errors/error.h"
#include "pkg/page/filter.h"
#include "pkg/page/pager.h"

namespace morvane::web {

class Context;

// Reads "page", "size" and "sort"; fails when page or size is not an integer.
Result<page::PagerFilter> BindPagerFilter(const Context& c);

// Reads "MaxNumRecordReturn", "PageRecordNum" and "RecordStartNo"; fails when one is not an
// integer.
Result<page::Filter> BindFilter(const Context& c);

}  // namespace morvane::web
