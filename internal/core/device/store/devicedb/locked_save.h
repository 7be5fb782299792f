// The locked read-modify-save shared by the device and upper-platform rows.
//
// Internal to the store; thread-safe as the database handle.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/device/storer.h"
#include "pkg/orm/db.h"
#include "pkg/orm/query.h"
#include "pkg/orm/write.h"

namespace morvane::devicedb::internal {

// In one transaction: reads the row of `id` locked for update (a missing row ends it with
// the not-found error), applies `change`, writes every column back and commits. `out` holds
// the saved row; any failure rolls the transaction back.
template <orm::Tabler Row>
Status LockedSave(orm::DB& db, Row& out, std::string_view id,
                  const device::ChangeFunc<Row>& change) {
  return db.Transaction([&](orm::Tx& tx) -> Status {
    if (auto st = orm::Query<Row>(tx).Where("\"id\" = ?", std::string(id)).ForUpdate().First(out);
        !st) {
      return st;
    }
    change(out);
    return orm::Upsert(tx, out);
  });
}

}  // namespace morvane::devicedb::internal
