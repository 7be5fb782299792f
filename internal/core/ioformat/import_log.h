// The history of device imports: one "import_logs" row per run, with its counts and the
// outcome of each row.
//
// `overview` and `result` are stored as JSON (jsonb). The history list reads rows without
// their per-row results (ImportLogSummary); a single record is read whole (ImportLogs).
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/meta/record.h"
#include "pkg/timeutil/time.h"

namespace morvane::ioformat {

// The only kind of import there is: devices.
inline constexpr std::string_view kTypeApe = "ape";

// The numbers of rows created and failed.
struct LogOverview {
#define MORVANE_IOFORMAT_OVERVIEW_FIELDS(F, E) \
  F(int64_t, Success, .Key("success"))         \
  F(int64_t, Failure, .Key("failure"))
  MORVANE_FIELDS(LogOverview, MORVANE_IOFORMAT_OVERVIEW_FIELDS)
#undef MORVANE_IOFORMAT_OVERVIEW_FIELDS
};

// The outcome of one data row, numbered from 1; `error` is empty (and left out) on success.
struct RowResult {
#define MORVANE_IOFORMAT_ROW_RESULT_FIELDS(F, E) \
  F(int64_t, Line, .Key("line"))                 \
  F(std::string, Error, .Key("error").OmitEmpty())
  MORVANE_FIELDS(RowResult, MORVANE_IOFORMAT_ROW_RESULT_FIELDS)
#undef MORVANE_IOFORMAT_ROW_RESULT_FIELDS
};

struct LogResult {
#define MORVANE_IOFORMAT_LOG_RESULT_FIELDS(F, E) \
  F(std::vector<RowResult>, Items, .Key("items").EmptyArray())
  MORVANE_FIELDS(LogResult, MORVANE_IOFORMAT_LOG_RESULT_FIELDS)
#undef MORVANE_IOFORMAT_LOG_RESULT_FIELDS
};

// A history row without its per-row results.
struct ImportLogSummary {
  static constexpr std::string_view kTable = "import_logs";
#define MORVANE_IOFORMAT_SUMMARY_FIELDS(F, E)                                        \
  F(int64_t, ID, .Key("id").PrimaryKey().AutoIncrement())                            \
  F(std::string, Creator, .Key("creator").NotNull().Default("''").Comment("导入人")) \
  F(timeutil::Time, CreatedAt,                                                       \
    .Key("created_at")                                                               \
        .NotNull()                                                                   \
        .Default("CURRENT_TIMESTAMP")                                                \
        .Index("idx_{table}_created_at")                                             \
        .Comment("创建时间"))                                                        \
  F(std::string, Type, .Key("type").NotNull().Default("''").Comment("导入类型"))     \
  F(LogOverview, Overview, .Key("overview").NotNull().Default("'{}'").Comment("统计"))
  MORVANE_FIELDS(ImportLogSummary, MORVANE_IOFORMAT_SUMMARY_FIELDS)
#undef MORVANE_IOFORMAT_SUMMARY_FIELDS
};

// A whole history row.
struct ImportLogs : ImportLogSummary {
  static constexpr std::string_view kTable = "import_logs";
#define MORVANE_IOFORMAT_LOGS_FIELDS(F, E) \
  F(LogResult, Result, .Key("result").NotNull().Default("'{}'").Comment("每行结果"))
  MORVANE_FIELDS_BASE(ImportLogs, ImportLogSummary, MORVANE_IOFORMAT_LOGS_FIELDS)
#undef MORVANE_IOFORMAT_LOGS_FIELDS
};

}  // namespace morvane::ioformat
