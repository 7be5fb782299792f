#include "internal/core/gat1400/store/gat1400db/gat1400db.h"

#include "pkg/orm/schema.h"

namespace morvane::gat1400db {
namespace {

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
  return orm::AutoMigrate<Face, Person, MotorVehicle, Scene, Thing, gat1400::VideoSlice,
                          NonMotorVehicle, Disposition, DispositionNotification, Subscribe,
                          SubscribeNotification, NotificationRecord, SubPlatform, Tollgate,
                          gat1400::Lane>(*db_);
}

}  // namespace morvane::gat1400db
