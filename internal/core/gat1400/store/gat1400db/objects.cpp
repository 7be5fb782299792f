// Scenes, things, dispositions and alarms as senders upload them, the read of a disposition by ID
// and the statistics of the analysed kinds; the analysed kinds' own tables are KindTable
// (kind_table.h).
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"

namespace morvane::gat1400db {

// Uploaded rows are committed in groups; each save returns once its own row is durable.
Result<gat1400::SavedOver<Scene>> DB::SaveScene(const Scene& row) {
  return internal::SaveUploadOver(*uploads_, row);
}
Result<gat1400::SavedOver<Thing>> DB::SaveThing(const Thing& row) {
  return internal::SaveUploadOver(*uploads_, row);
}
Result<gat1400::SavedOver<Disposition>> DB::SaveDisposition(const Disposition& row) {
  return internal::SaveUploadOver(*uploads_, row);
}
Result<gat1400::Saved> DB::SaveDispositionNotification(const DispositionNotification& row) {
  return internal::SaveUpload(*uploads_, row);
}
Result<Scene> DB::GetScene(std::string_view id) { return internal::GetOrEmpty<Scene>(*db_, id); }
Result<Thing> DB::GetThing(std::string_view id) { return internal::GetOrEmpty<Thing>(*db_, id); }
Result<Disposition> DB::GetDisposition(std::string_view id) {
  return internal::GetOrEmpty<Disposition>(*db_, id);
}

DB::KindStorers DB::Kinds() {
  return std::apply([](auto&... table) { return KindStorers{&table...}; }, tables_);
}

Result<Statistics> DB::GetStatistics(timeutil::Time start, timeutil::Time end,
                                     std::string_view device_id) {
  Statistics stats;
  Status failed;
  gat1400::kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    if (!failed) return;
    orm::Query<typename Kind::Row> q(db_->reads());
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

// Each count reads the kind's (owner_id, created_at) index only.
Result<int64_t> DB::CountOwned(timeutil::Time start, timeutil::Time end, std::string_view owner) {
  int64_t total = 0;
  Status failed;
  gat1400::kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    if (!failed) return;
    auto n = orm::Query<typename Kind::Row>(*db_)
                 .Where(internal::kWhereOwnerID, owner)
                 .Where(internal::kWhereCreatedBetween, start, end)
                 .Count();
    if (!n) {
      failed = Unexpected(n.error());
      return;
    }
    total += *n;
  });
  if (!failed) return Unexpected(failed.error());
  return total;
}

}  // namespace morvane::gat1400db
