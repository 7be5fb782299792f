// The object store interface: the rows of uploaded objects, dispositions and alarms, and
// their counts. The analysed kinds share one interface, KindStorer, reached through Rows<Kind>.
//
// Every operation follows the conventions and the thread-safety contract of
// store_conventions.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/objects/object_kinds.h"
#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/errors/error.h"
#include "pkg/meta/record.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400 {

// One line of the statistics: "tag" ("face", "person", "motor_vehicle",
// "non_motor_vehicle"), "title" (人脸, 人员, 机动车, 非机动车) and the count.
struct StatisticsItem {
#define MORVANE_STATISTICS_ITEM_FIELDS(F, E) \
  F(std::string, Tag, .Key("tag"))           \
  F(std::string, Title, .Key("title"))       \
  F(int64_t, Count, .Key("count"))
  MORVANE_FIELDS(StatisticsItem, MORVANE_STATISTICS_ITEM_FIELDS)
#undef MORVANE_STATISTICS_ITEM_FIELDS
};

// The four items in the order face, person, motor vehicle, non-motor vehicle, and their sum.
struct Statistics {
  std::vector<StatisticsItem> items;
  int64_t total = 0;
};

// Where a read of expired rows goes on from: after the row created at `created_at` with the ID
// `id`, in the order of created_at, then ID.
struct ExpiryCursor {
  timeutil::Time created_at;
  std::string id;
};

// The rows of one analysed kind (object_kinds.h).
template <class Kind>
class KindStorer {
 public:
  using Row = typename Kind::Row;

  virtual ~KindStorer() = default;

  // Inserts the row, or replaces the stored row with its ID when that row has the same
  // owner_id; the row of another owner is left as it is (Saved::kOtherOwner). Deciding and
  // writing are one step, so of two senders saving one ID at once only one can win; the row
  // replaced is read in that step too.
  virtual Result<SavedOver<Row>> Save(const Row& row) = 0;
  // The row with `id`; a missing row gives an empty row and no error.
  virtual Result<Row> Get(std::string_view id) = 0;
  // Deletes the rows with `id`; no row is no error.
  virtual Status Del(std::string_view id) = 0;
  // Deletes the row with `id` in one transaction that holds it from its read to its delete (a
  // row lock on PostgreSQL; on SQLite the transaction holds the only connection), so that no
  // save of the ID comes between: hands the row as stored then to `remove_files`, which
  // removes its files (and must not use the store), and deletes the row only when that answers
  // true. With `created_up_to`, only a row created at or before it is read. No row is no
  // error, and `remove_files` is then not called. Fails with the database's error.
  virtual Status DelWith(std::string_view id, const std::optional<timeutil::Time>& created_up_to,
                         const std::function<bool(const Row&)>& remove_files) = 0;
  // device_id = DeviceID, id = ID (and plate_no = PlateNo where the input has one); when
  // StartAt and EndAt are both above 0, created_at from StartAt to the end of the second EndAt.
  // Newest first.
  virtual Result<int64_t> Find(std::vector<Row>& rows, const typename Kind::FindInput& in,
                               const page::Filter& page) = 0;
  // At most `limit` rows created at or before `cutoff`, oldest first (ties by ID), starting
  // after `after` when it is given: the retention reads a backlog batch by batch.
  virtual Result<std::vector<Row>> FindExpired(timeutil::Time cutoff,
                                               const std::optional<ExpiryCursor>& after,
                                               int64_t limit) = 0;
};

template <class Kind>
using KindStorerOf = KindStorer<Kind>*;

class ObjectStorer : public StoreTypes {
 public:
  // The store of each analysed kind, in the order of kinds::Analysed.
  using KindStorers = kinds::Analysed::Each<KindStorerOf>;

  virtual ~ObjectStorer() = default;

  // The rows of `Kind`; the store lives as long as this one.
  template <class Kind>
  KindStorer<Kind>& Rows() {
    return *std::get<KindStorer<Kind>*>(Kinds());
  }

  // Deletes the alarm rows with `id`; no row is no error.
  virtual Status DelDispositionNotification(std::string_view id) = 0;

  // Takes out of `names` (paths below the image folder, "<hour>/<file>") every one that a
  // row created at or after `since` records among its files, of the analysed kinds, scenes,
  // things and dispositions; a row stored before files were recorded counts as naming every
  // name that its object's text holds. Reads the rows in batches in the order of their IDs;
  // stops once `names` is empty.
  virtual Status DropNamed(std::set<std::string>& names, timeutil::Time since) = 0;

  // Tollgates with status = Status, newest first.
  virtual Result<int64_t> FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput& in,
                                        const Filter& page) = 0;

  // Counts the rows of each analysed kind created between `start` and `end` (both
  // included), of `device_id` when it is not empty. The first failed count is returned.
  virtual Result<Statistics> GetStatistics(timeutil::Time start, timeutil::Time end,
                                           std::string_view device_id) = 0;
  // The rows of the analysed kinds together whose owner is `owner`, created between `start`
  // and `end` (both included).
  virtual Result<int64_t> CountOwned(timeutil::Time start, timeutil::Time end,
                                     std::string_view owner) = 0;
  // As KindStorer::Save: a row of another owner is left as it is.
  virtual Result<SavedOver<Disposition>> SaveDisposition(const Disposition& row) = 0;
  virtual Result<Saved> SaveDispositionNotification(const DispositionNotification& row) = 0;
  virtual Result<SavedOver<Scene>> SaveScene(const Scene& row) = 0;
  virtual Result<SavedOver<Thing>> SaveThing(const Thing& row) = 0;
  // The row with `id`; a missing row gives an empty row and no error.
  virtual Result<Disposition> GetDisposition(std::string_view id) = 0;
  virtual Result<Scene> GetScene(std::string_view id) = 0;
  virtual Result<Thing> GetThing(std::string_view id) = 0;

 protected:
  // The per-kind stores, each living as long as this store.
  virtual KindStorers Kinds() = 0;
};

}  // namespace morvane::gat1400
