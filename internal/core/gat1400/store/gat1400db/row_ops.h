// The statement shapes that many of the store's tables share: save and delete under the owner
// rule, read or delete by ID, the counted page reads, and the bounds of the time filters.
//
// Private to the store. Thread-safety: as the executor they run on.
#pragma once

#include <cstdint>
#include <ctime>
#include <source_location>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/ownership.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/errors/error.h"
#include "pkg/orm/executor.h"
#include "pkg/orm/group_commit.h"
#include "pkg/orm/query.h"
#include "pkg/orm/write.h"
#include "pkg/page/filter.h"
#include "pkg/page/pager.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400db::internal {

inline constexpr std::string_view kWhereID = "\"id\" = ?";
inline constexpr std::string_view kWhereIDAfter = "\"id\" > ?";
inline constexpr std::string_view kWhereDeviceID = "\"device_id\" = ?";
inline constexpr std::string_view kWhereCreatedBetween = "\"created_at\" BETWEEN ? AND ?";
inline constexpr std::string_view kWhereCreatedUpTo = "\"created_at\" <= ?";

// The instant of a Unix-seconds input.
inline timeutil::Time FromUnix(int64_t seconds) {
  return timeutil::Time(timeutil::Time::Clock::from_time_t(static_cast<std::time_t>(seconds)));
}

// Saves the row under the owner rule (ownership.h): inserted unless its ID is stored, else
// replacing the stored row only when every owner column holds the row's value, in one
// statement each, so that of two writers of one ID only one can take it. Returns kOtherOwner,
// changing nothing, when another owner's row holds the ID.
template <gat1400::Owned Row>
Result<gat1400::Saved> SaveOwned(orm::Executor& exec, const Row& row,
                                 std::source_location where = std::source_location::current()) {
  Row copy = row;
  auto inserted = orm::InsertUnlessStored(exec, copy, where);
  if (!inserted) return Unexpected(inserted.error());
  if (*inserted == 1) return gat1400::Saved::kWritten;
  copy = row;
  auto n = orm::UpsertWhereSame(exec, copy, gat1400::Ownership<Row>::kColumns, where);
  if (!n) return Unexpected(n.error());
  return *n > 0 ? gat1400::Saved::kWritten : gat1400::Saved::kOtherOwner;
}

// Deletes the row with the ID of `owner` only while its owner columns hold those of `owner`;
// returns the rows deleted (0: none, or another owner's row, which stays).
template <gat1400::Owned Row>
Result<int64_t> DeleteOwned(orm::Executor& exec, const Row& owner,
                            std::source_location where = std::source_location::current()) {
  orm::Query<Row> q(exec, where);
  q.Where(kWhereID, owner.ID);
  for (std::string_view name : gat1400::Ownership<Row>::kColumns) {
    const auto* column = orm::Columns<Row>().Find(name);
    if (column == nullptr) return Errorf("table {} has no column {}", Row::kTable, name);
    q.Where(orm::QuoteIdent(name) + " = ?", column->get(owner));
  }
  return q.Delete();
}

// SaveOwned through a group commit: returns once the row is committed. A row without an ID is
// inserted as it is, so a second one collides on the empty key instead of replacing the first.
template <gat1400::Owned Row>
Result<gat1400::Saved> SaveOwnedGrouped(
    orm::GroupCommit& commit, const Row& row,
    std::source_location where = std::source_location::current()) {
  gat1400::Saved saved = gat1400::Saved::kWritten;
  auto st = commit.Run(
      [&](orm::Executor& exec) -> Status {
        // Set on every run: a group that fails runs each write again on its own.
        saved = gat1400::Saved::kWritten;
        if (row.ID.empty()) {
          Row copy = row;
          return orm::Insert(exec, copy, where);
        }
        auto result = SaveOwned(exec, row, where);
        if (!result) return Unexpected(result.error());
        saved = *result;
        return {};
      },
      where);
  if (!st) return Unexpected(st.error());
  return saved;
}

// The row with this ID, or an empty row when there is none.
template <orm::Tabler Row>
Result<Row> GetOrEmpty(orm::Executor& exec, std::string_view id,
                       std::source_location where = std::source_location::current()) {
  std::vector<Row> found;
  auto st = orm::Query<Row>(exec, where).Where(kWhereID, id).Limit(1).Find(found);
  if (!st) return Unexpected(st.error());
  if (found.empty()) return Row{};
  return std::move(found.front());
}

// The first row with this ID; the not-found error when there is none.
template <orm::Tabler Row>
Result<Row> FirstByID(orm::Executor& exec, std::string_view id,
                      std::source_location where = std::source_location::current()) {
  Row row;
  auto st = orm::Query<Row>(exec, where).Where(kWhereID, id).First(row);
  if (!st) return Unexpected(st.error());
  return row;
}

// Deletes the rows with this ID; none is no error.
template <orm::Tabler Row>
Status DeleteByID(orm::Executor& exec, std::string_view id,
                  std::source_location where = std::source_location::current()) {
  auto n = orm::Query<Row>(exec, where).Where(kWhereID, id).Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

// Count, then one page, with the standard's paging or with the console's.
template <orm::Tabler Row>
Result<int64_t> GatPage(orm::Query<Row>& query, std::vector<Row>& rows, const page::Filter& page) {
  return query.CountAndFind(rows, page.Limit(), page.Offset());
}
template <orm::Tabler Row>
Result<int64_t> ManagementPage(orm::Query<Row>& query, std::vector<Row>& rows,
                               const page::PagerFilter& page) {
  return query.CountAndFind(rows, page.Limit(), page.Offset());
}

}  // namespace morvane::gat1400db::internal
