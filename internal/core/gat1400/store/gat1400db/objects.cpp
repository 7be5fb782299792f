// Scenes, things and the statistics of the analysed kinds; the analysed kinds' own tables are
// KindTable (kind_table.h).
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"

namespace morvane::gat1400db {

// Uploaded rows are committed in groups; each save returns once its own row is durable.
Status DB::SaveScene(const Scene& row) { return internal::SaveGrouped(*uploads_, row); }
Status DB::SaveThing(const Thing& row) { return internal::SaveGrouped(*uploads_, row); }

DB::KindStorers DB::Kinds() {
  return std::apply([](auto&... table) { return KindStorers{&table...}; }, tables_);
}

Result<Statistics> DB::GetStatistics(timeutil::Time start, timeutil::Time end,
                                     std::string_view device_id) {
  Statistics stats;
  Status failed;
  gat1400::kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    if (!failed) return;
    orm::Query<typename Kind::Row> q(*db_);
    q.Where(internal::kWhereCreatedBetween, start, end);
    if (!device_id.empty()) q.Where(internal::kWhereDeviceID, device_id);
    auto n = q.Count();
    if (!n) {
      failed = Unexpected(n.error());
      return;
    }
    stats.items.push_back(
        {std::string(Kind::kStatistics.tag), std::string(Kind::kStatistics.title), *n});
    stats.total += *n;
  });
  if (!failed) return Unexpected(failed.error());
  return stats;
}

}  // namespace morvane::gat1400db
