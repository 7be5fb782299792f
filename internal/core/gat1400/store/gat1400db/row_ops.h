// The statement shapes that many of the store's tables share: save by ID, read or delete by
// ID, the counted page reads, and the bounds of the time filters.
//
// Private to the store. Thread-safety: as the executor they run on.
#pragma once

#include <cstdint>
#include <ctime>
#include <source_location>
#include <string_view>
#include <vector>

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
inline constexpr std::string_view kWhereOwnerID = "\"owner_id\" = ?";
inline constexpr std::string_view kWhereCreatedBetween = "\"created_at\" BETWEEN ? AND ?";
inline constexpr std::string_view kWhereCreatedUpTo = "\"created_at\" <= ?";

// The instant of a Unix-seconds input.
inline timeutil::Time FromUnix(int64_t seconds) {
  return timeutil::Time(timeutil::Time::Clock::from_time_t(static_cast<std::time_t>(seconds)));
}

// Writes the whole row keyed by its ID: an existing row has every column replaced (created_at
// included, updated_at set to now), otherwise the row is inserted. A row without an ID is
// inserted as it is, so a second one collides on the empty key instead of replacing the first.
template <orm::Tabler Row>
Status SaveRow(orm::Executor& exec, const Row& row,
               std::source_location where = std::source_location::current()) {
  Row copy = row;
  if (copy.ID.empty()) return orm::Insert(exec, copy, where);
  return orm::Upsert(exec, copy, where);
}

// SaveRow, except that a stored row with the same ID is replaced only when its column `same`
// holds the row's value, through a group commit: returns once the row is committed, true
// when it was written, false when a stored row with another value was kept.
template <orm::Tabler Row>
Result<bool> SaveGroupedWhereSame(orm::GroupCommit& commit, const Row& row, std::string_view same,
                                  std::source_location where = std::source_location::current()) {
  int64_t written = 0;
  auto st = commit.Run(
      [&](orm::Executor& exec) -> Status {
        // Set on every run: a group that fails runs each write again on its own.
        Row copy = row;
        if (copy.ID.empty()) {
          written = 1;
          return orm::Insert(exec, copy, where);
        }
        auto n = orm::UpsertWhereSame(exec, copy, same, where);
        if (!n) return Unexpected(n.error());
        written = *n;
        return {};
      },
      where);
  if (!st) return Unexpected(st.error());
  return written > 0;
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
