/*
 * Stores the import history through typed queries, where the row type decides what is read:
 * ImportLogSummary for the list, ImportLogs for one whole record.
 */
#include "internal/core/ioformat/store/ioformatdb/ioformatdb.h"

#include <chrono>
#include <string>

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"

namespace morvane::ioformatdb {
namespace {

using ioformat::ImportLogs;
using ioformat::ImportLogSummary;

constexpr std::string_view kRecentOfType = "\"created_at\" > ? AND \"type\" = ?";
constexpr std::string_view kWhereID = "\"id\" = ?";
constexpr std::chrono::hours kHistoryAge{180 * 24};

}  // namespace

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  // ImportLogs is the type to migrate, since it adds the result column to those of the summary.
  return orm::AutoMigrate<ImportLogs>(engine_.db());
}

Result<int64_t> DB::FindHistory(std::vector<ImportLogSummary>& out, std::string_view type,
                                int64_t limit, int64_t offset) {
  // The cutoff is worked out anew on each call and only narrows the list; GetHistory has no age
  // condition, so an older row can still be read by its ID.
  const timeutil::Time since(timeutil::Time::Clock::now() - kHistoryAge);
  return orm::Query<ImportLogSummary>(engine_.db().reads())
      .Where(kRecentOfType, since, std::string(type))
      .OrderBy("id", orm::Order::kDesc)
      .CountAndFind(out, limit, offset);
}

Status DB::GetHistory(ImportLogs& out, int64_t id) {
  return orm::Query<ImportLogs>(engine_.db()).Where(kWhereID, id).First(out);
}

Status DB::InsertOne(ImportLogs& row) { return engine_.InsertOne(row); }

}  // namespace morvane::ioformatdb
