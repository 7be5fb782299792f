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

template <orm::Tabler Row>
Status SaveLocked(orm::DB& db, std::string_view platform_id, const Row& row) {
  return db.Transaction([&](orm::Tx& tx) -> Status {
    if (auto platform = LockPlatform(tx, platform_id); !platform) {
      return Unexpected(platform.error());
    }
    return internal::SaveRow(tx, row);
  });
}

template <orm::Tabler Row>
Result<bool> HasRow(orm::DB& db, std::string_view id) {
  auto n = orm::Query<Row>(db).Where(internal::kWhereID, id).Count();
  if (!n) return Unexpected(n.error());
  return *n > 0;
}

}  // namespace

Result<bool> PlatformDB::SubscribeIDTaken(std::string_view id) {
  return HasRow<Subscribe>(*db_, id);
}

Result<bool> PlatformDB::DispositionIDTaken(std::string_view id) {
  return HasRow<Disposition>(*db_, id);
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

Status PlatformDB::SavePlatformSubscribe(std::string_view platform_id, const Subscribe& row) {
  return SaveLocked(*db_, platform_id, row);
}

Status PlatformDB::SavePlatformDisposition(std::string_view platform_id, const Disposition& row) {
  return SaveLocked(*db_, platform_id, row);
}

}  // namespace morvane::gat1400db
