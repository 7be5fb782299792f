// The database store of collection systems: table "aps".
//
// Thread-safety: thread-safe (the database handle is).
#pragma once

#include <memory>
#include <vector>

#include "internal/core/aps/aps.h"
#include "pkg/orm/db.h"

namespace morvane::apsdb {

class DB final : public aps::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : db_(std::move(db)) {}

  // When `migrate` is true, creates or upgrades "aps"; the database's error.
  Status AutoMigrate(bool migrate);

  Status Create(aps::APS& row) override;
  Result<int64_t> FindAPS(std::vector<aps::APS>& out, const aps::FindAPSInput& in) override;

 private:
  const std::shared_ptr<orm::DB> db_;
};

}  // namespace morvane::apsdb
