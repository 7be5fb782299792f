// The transactions of the lower-platform store. Each first locks the platform's row (FOR
// UPDATE on PostgreSQL; SQLite runs one writing transaction at a time), so a deletion and a
// save for the same platform never interleave: either the save finds the row gone, or the
// deletion counts the saved row and refuses.
#include "internal/core/gat1400/store/gat1400db/platform_db.h"

#include "internal/core/gat1400/store/gat1400db/row_ops.h"

namespace morvane::gat1400db {
namespace {

constexpr std::string_view kWhereFormID = "\"form_id\" = ?";
constexpr std::string_view kWhereIsUp = "\"is_up\" = ?";

// Locks the row of lower platform `id` for the rest of the transaction; the not-found error
// when there is none.
Result<SubPlatform> LockPlatform(orm::Tx& tx, std::string_view id) {
  SubPlatform row;
  auto st = orm::Query<SubPlatform>(tx).Where(internal::kWhereID, id).ForUpdate().First(row);
  if (!st) return Unexpected(st.error());
  return row;
}

template <orm::Tabler Row>
Result<int64_t> CountDownward(orm::Tx& tx, std::string_view platform_id) {
  return orm::Query<Row>(tx).Where(kWhereFormID, platform_id).Where(kWhereIsUp, false).Count();
}

template <gat1400::Owned Row>
Result<gat1400::Saved> SaveLocked(orm::DB& db, std::string_view platform_id, const Row& row) {
  gat1400::Saved saved = gat1400::Saved::kWritten;
  auto st = db.Transaction([&](orm::Tx& tx) -> Status {
    if (auto platform = LockPlatform(tx, platform_id); !platform) {
      return Unexpected(platform.error());
    }
    auto result = internal::SaveOwned(tx, row);
    if (!result) return Unexpected(result.error());
    saved = *result;
    return {};
  });
  if (!st) return Unexpected(st.error());
  return saved;
}

template <orm::Tabler Row>
Result<std::optional<Row>> StoredRow(orm::DB& db, std::string_view id) {
  std::vector<Row> rows;
  auto st = orm::Query<Row>(db).Where(internal::kWhereID, id).Limit(1).Find(rows);
  if (!st) return Unexpected(st.error());
  if (rows.empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows.front()));
}

}  // namespace

Result<std::optional<Subscribe>> PlatformDB::StoredSubscribe(std::string_view id) {
  return StoredRow<Subscribe>(*db_, id);
}

Result<std::optional<Disposition>> PlatformDB::StoredDisposition(std::string_view id) {
  return StoredRow<Disposition>(*db_, id);
}

Result<PlatformDeletion> PlatformDB::DelPlatformIfUnused(std::string_view id) {
  PlatformDeletion out;
  auto st = db_->Transaction([&](orm::Tx& tx) -> Status {
    auto platform = LockPlatform(tx, id);
    if (!platform) {
      // Nothing to delete; a missing row is no failure.
      if (orm::IsErrRecordNotFound(platform.error())) return {};
      return Unexpected(platform.error());
    }
    auto subscribes = CountDownward<Subscribe>(tx, id);
    if (!subscribes) return Unexpected(subscribes.error());
    out.subscribes = *subscribes;
    auto dispositions = CountDownward<Disposition>(tx, id);
    if (!dispositions) return Unexpected(dispositions.error());
    out.dispositions = *dispositions;
    if (out.subscribes > 0 || out.dispositions > 0) return {};
    std::vector<SubPlatform> deleted;
    auto del = orm::Query<SubPlatform>(tx).Where(internal::kWhereID, id).DeleteReturning(deleted);
    if (!del) return del;
    if (!deleted.empty()) out.deleted = std::move(deleted.front());
    return {};
  });
  if (!st) return Unexpected(st.error());
  return out;
}

Result<gat1400::Saved> PlatformDB::SavePlatformSubscribe(std::string_view platform_id,
                                                         const Subscribe& row) {
  return SaveLocked(*db_, platform_id, row);
}

Result<gat1400::Saved> PlatformDB::SavePlatformDisposition(std::string_view platform_id,
                                                           const Disposition& row) {
  return SaveLocked(*db_, platform_id, row);
}

}  // namespace morvane::gat1400db
