#include "internal/core/gat1400/store/gat1400db/gat1400db.h"

#include "pkg/orm/schema.h"

namespace morvane::gat1400db {
namespace {

constexpr std::string_view kMarkWaitingRecordsPending =
    "UPDATE \"notification_records\" SET \"pending\" = ? WHERE \"result\" <> ?";

template <class... Kinds>
std::tuple<internal::KindTable<Kinds>...> MakeTables(orm::DB& db, orm::GroupCommit& uploads,
                                                     gat1400::kinds::List<Kinds...>) {
  return {internal::KindTable<Kinds>(db, uploads)...};
}

}  // namespace

DB::DB(std::shared_ptr<orm::DB> db, Clock clock)
    : db_(std::move(db)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      uploads_(std::make_unique<orm::GroupCommit>(db_)),
      tables_(MakeTables(*db_, *uploads_, gat1400::kinds::Analysed{})) {}

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  auto record_columns = orm::ColumnsOfTable(*db_, std::string(NotificationRecord::kTable));
  if (!record_columns) return Unexpected(record_columns.error());
  const bool records_before_pending =
      !record_columns->empty() && !record_columns->contains("pending");
  auto st = orm::AutoMigrate<Face, Person, MotorVehicle, Scene, Thing, gat1400::VideoSlice,
                             NonMotorVehicle, Disposition, DispositionNotification, Subscribe,
                             SubscribeNotification, NotificationRecord, SubPlatform, Tollgate,
                             gat1400::Lane>(*db_);
  if (!st || !records_before_pending) return st;
  // Those records waited for a resend after the platform's next registration.
  orm::SqlBuilder b;
  if (auto args = b.AppendWithArgs(kMarkWaitingRecordsPending, {orm::ColumnTraits<bool>::To(true),
                                                                orm::ColumnValue::Text("OK")});
      !args) {
    return args;
  }
  auto marked = db_->Run(std::move(b).Build(std::source_location::current()), {}, {});
  if (!marked) return Unexpected(marked.error());
  return {};
}

}  // namespace morvane::gat1400db
