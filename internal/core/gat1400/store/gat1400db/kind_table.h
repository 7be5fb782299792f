// The table of one analysed object kind (faces, persons, motor or non-motor vehicles): one
// implementation of the kind store, written once over the kinds table.
//
// Private to the store. Thread-safety: thread-safe, as the handle it runs on.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/storer.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"
#include "pkg/orm/db.h"

namespace morvane::gat1400db::internal {

inline constexpr std::string_view kWhereAfterCursor =
    "\"created_at\" > ? OR (\"created_at\" = ? AND \"id\" > ?)";

// Saves what a sender uploaded in a group with other uploads, replacing a stored row only when
// it has the same owner (ownership.h); returns once the row is durable.
template <gat1400::Owned Row>
Result<gat1400::Saved> SaveUpload(orm::GroupCommit& uploads, const Row& row,
                                  std::source_location where = std::source_location::current()) {
  return SaveOwnedGrouped(uploads, row, where);
}

// How often a save tries again when the stored row it found is deleted before it could lock it.
inline constexpr int kLockTries = 16;

// SaveUpload of an object with files: a stored row is read in the same step, under its lock,
// and returned when the save replaced it, so the files it names are those of the row as it
// was replaced, whatever saves and deletions of the ID run at the same time. An upload of a
// new ID, the common one, is one statement, built before it is queued: the writer, which every
// upload waits for, only runs it.
template <gat1400::Owned Row>
Result<gat1400::SavedOver<Row>> SaveUploadOver(
    orm::GroupCommit& uploads, const Row& row,
    std::source_location where = std::source_location::current()) {
  gat1400::SavedOver<Row> out;
  Row planned_row;
  std::optional<orm::InsertPlan> planned;
  if (!row.ID.empty()) {
    planned_row = row;
    auto plan = orm::PlanInsertUnlessStored(planned_row);
    if (!plan) return Unexpected(plan.error());
    planned = std::move(*plan);
  }
  auto st = uploads.Run(
      [&](orm::Executor& exec) -> Status {
        // Set on every run: a group that fails runs each write again on its own.
        out = {};
        if (row.ID.empty()) {
          Row copy = row;
          return orm::Insert(exec, copy, where);
        }
        // The row replaced is the one locked here: a row found taken but deleted before the
        // lock is tried again from the insert, since another save may store the ID meanwhile
        // and its files would go unnoticed under a blind upsert.
        Result<Row> stored = Row{};
        for (int attempt = 0; stored->ID.empty(); ++attempt) {
          if (attempt == kLockTries) {
            return Errorf("table {}: row {} changed {} times while it was saved", Row::kTable,
                          row.ID, kLockTries);
          }
          // The plan made beforehand serves the first try; a later one plans again.
          Result<int64_t> inserted = 0;
          if (planned) {
            inserted = orm::RunPlannedInsert(exec, *std::exchange(planned, std::nullopt),
                                             planned_row, where);
          } else {
            Row copy = row;
            inserted = orm::InsertUnlessStored(exec, copy, where);
          }
          if (!inserted) return Unexpected(inserted.error());
          if (*inserted == 1) return {};
          stored = LockedOrEmpty<Row>(exec, row.ID, where);
          if (!stored) return Unexpected(stored.error());
        }
        Row copy = row;
        auto n = orm::UpsertWhereSame(exec, copy, gat1400::Ownership<Row>::kColumns, where);
        if (!n) return Unexpected(n.error());
        if (*n == 0) {
          out.saved = gat1400::Saved::kOtherOwner;
        } else {
          out.replaced = std::move(*stored);
        }
        return {};
      },
      where);
  if (!st) return Unexpected(st.error());
  return out;
}

template <class Kind>
class KindTable final : public gat1400::KindStorer<Kind> {
 public:
  using Row = typename Kind::Row;
  using FindInput = typename Kind::FindInput;

  KindTable(orm::DB& db, orm::GroupCommit& uploads) : db_(db), uploads_(uploads) {}

  Result<gat1400::SavedOver<Row>> Save(const Row& row) override {
    return SaveUploadOver(uploads_, row);
  }
  Result<Row> Get(std::string_view id) override { return GetOrEmpty<Row>(db_, id); }
  Status Del(std::string_view id) override { return DeleteByID<Row>(db_, id); }
  Status DelWith(std::string_view id, const std::optional<timeutil::Time>& created_up_to,
                 const std::function<bool(const Row&)>& remove_files) override {
    return db_.Transaction([&](orm::Tx& tx) -> Status {
      std::vector<Row> found;
      orm::Query<Row> q(tx);
      q.Where(kWhereID, id);
      if (created_up_to) q.Where(kWhereCreatedUpTo, *created_up_to);
      if (auto st = q.Limit(1).ForUpdate().Find(found); !st) return st;
      if (found.empty() || !remove_files(found.front())) return {};
      return DeleteByID<Row>(tx, id);
    });
  }

  Result<int64_t> Find(std::vector<Row>& rows, const FindInput& in,
                       const page::Filter& page) override {
    orm::Query<Row> q(db_.reads());
    if (!in.DeviceID.empty()) q.Where(kWhereDeviceID, in.DeviceID);
    if (!in.ID.empty()) q.Where(kWhereID, in.ID);
    if constexpr (requires { in.PlateNo; }) {
      if (!in.PlateNo.empty()) q.Where("\"plate_no\" = ?", in.PlateNo);
    }
    if (in.StartAt > 0 && in.EndAt > 0) {
      q.Where(kWhereCreatedBetween, FromUnix(in.StartAt), UntilEndOf(in.EndAt));
    }
    q.OrderBy("created_at", orm::Order::kDesc);
    return GatPage(q, rows, page);
  }

  Result<std::vector<Row>> FindExpired(timeutil::Time cutoff,
                                       const std::optional<gat1400::ExpiryCursor>& after,
                                       int64_t limit) override {
    orm::Query<Row> q(db_);
    q.Where(kWhereCreatedUpTo, cutoff);
    if (after) q.Where(kWhereAfterCursor, after->created_at, after->created_at, after->id);
    std::vector<Row> rows;
    auto st = q.OrderBy("created_at", orm::Order::kAsc)
                  .OrderBy("id", orm::Order::kAsc)
                  .Limit(limit)
                  .Find(rows);
    if (!st) return Unexpected(st.error());
    return rows;
  }

 private:
  orm::DB& db_;
  orm::GroupCommit& uploads_;
};

}  // namespace morvane::gat1400db::internal
