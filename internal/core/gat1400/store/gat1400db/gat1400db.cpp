#include "internal/core/gat1400/store/gat1400db/gat1400db.h"

#include <optional>
#include <set>
#include <string>

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"

namespace morvane::gat1400db {
namespace {

// How many rows one statement of the owner fill changes at most.
constexpr int64_t kOwnerFillBatch = 1000;

// Indexes of earlier versions that nothing reads any more: (up_id, trigger_time) served a
// resend reader that the pending index replaced; (subscribe_id) and (plate_no) alone are the
// heads of the indexes that also give their queries' order.
constexpr std::string_view kRetiredIndexes[] = {"idx_notification_records_up_id_trigger_time",
                                                "idx_subscribe_notifications_subscribe_id",
                                                "idx_motor_vehicles_plate_no"};

constexpr std::string_view kMarkWaitingRecordsPending =
    "UPDATE \"notification_records\" SET \"pending\" = ? WHERE \"result\" <> ?";

template <class... Kinds>
std::tuple<internal::KindTable<Kinds>...> MakeTables(orm::DB& db, orm::GroupCommit& uploads,
                                                     gat1400::kinds::List<Kinds...>) {
  return {internal::KindTable<Kinds>(db, uploads)...};
}

// Rows stored before owners were recorded take their device_id as their owner. The rows are
// taken in batches along the primary key, one UPDATE each, so that no statement holds the
// table for long; a row that has an owner is left alone, so a second run changes nothing.
template <orm::Tabler Row>
Status FillOwners(orm::DB& db) {
  std::optional<std::string> after;  // the last ID of the previous batch
  while (true) {
    orm::Query<Row> next(db);
    if (after) next.Where(internal::kWhereIDAfter, *after);
    auto last =
        next.OrderBy("id").Limit(1).Offset(kOwnerFillBatch - 1).template Pluck<std::string>("id");
    if (!last) return Unexpected(last.error());
    orm::SqlBuilder b;
    b.Append("UPDATE ").Ident(Row::kTable);
    b.Append(" SET \"owner_id\" = \"device_id\" WHERE \"owner_id\" = '' AND \"device_id\" <> ''");
    if (after) b.Append(" AND \"id\" > ").Param(orm::ColumnValue::Text(*after));
    if (!last->empty()) b.Append(" AND \"id\" <= ").Param(orm::ColumnValue::Text(last->front()));
    if (auto n = db.Run(std::move(b).Build(std::source_location::current()), {}, {}); !n) {
      return Unexpected(n.error());
    }
    if (last->empty()) return {};
    after = last->front();
  }
}

// The tables of `Rows` that exist and have no owner column yet: those of a version from
// before owners were recorded, whose rows the upgrade gives an owner.
template <orm::Tabler... Rows>
Result<std::set<std::string>> TablesWithoutOwners(orm::DB& db) {
  std::set<std::string> tables;
  Status st;
  auto check = [&](const std::string& table) {
    if (!st) return;
    auto columns = orm::ColumnsOfTable(db, table);
    if (!columns) {
      st = Unexpected(columns.error());
    } else if (!columns->empty() && !columns->contains("owner_id")) {
      tables.insert(table);
    }
  };
  (check(std::string(Rows::kTable)), ...);
  if (!st) return Unexpected(st.error());
  return tables;
}

// FillOwners for each table of `Rows` that `tables` names.
template <orm::Tabler... Rows>
Status FillOwnersOf(orm::DB& db, const std::set<std::string>& tables) {
  Status st;
  ((st = st && tables.contains(std::string(Rows::kTable)) ? FillOwners<Rows>(db) : st), ...);
  return st;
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
  // Dispositions have no device: the ones stored before keep an empty owner. Alarms and
  // received notifications have an empty device_id too, so theirs stay empty: the console's.
  auto without_owners =
      TablesWithoutOwners<Face, Person, MotorVehicle, NonMotorVehicle, Scene, Thing,
                          DispositionNotification, SubscribeNotification>(*db_);
  if (!without_owners) return Unexpected(without_owners.error());
  if (auto st = orm::AutoMigrate<Face, Person, MotorVehicle, Scene, Thing, gat1400::VideoSlice,
                                 NonMotorVehicle, Disposition, DispositionNotification, Subscribe,
                                 SubscribeNotification, NotificationRecord, SubPlatform, Tollgate,
                                 gat1400::Lane>(*db_);
      !st) {
    return st;
  }
  for (std::string_view index : kRetiredIndexes) {
    const std::string drop = "DROP INDEX IF EXISTS " + orm::QuoteIdent(index);
    auto dropped =
        db_->Run(orm::Statement{drop, {}, std::source_location::current(), false}, {}, {});
    if (!dropped) return Unexpected(dropped.error());
  }
  if (auto st = FillOwnersOf<Face, Person, MotorVehicle, NonMotorVehicle, Scene, Thing,
                             DispositionNotification, SubscribeNotification>(*db_, *without_owners);
      !st || !records_before_pending) {
    return st;
  }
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
