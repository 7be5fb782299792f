#include "pkg/page/filter.h"

#include "pkg/web/context.h"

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

Result<Filter> BindFilter(const web::Context& c) {
  Filter out;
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

}  // namespace morvane::page
