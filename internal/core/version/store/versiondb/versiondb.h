// The database store of version rows (table "versions").
//
// Thread-safety: thread-safe (the database handle is).
#pragma once

#include <memory>

#include "internal/core/version/version.h"
#include "pkg/orm/db.h"

namespace morvane::versiondb {

class DB final : public version::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : db_(std::move(db)) {}

  // When migrate is true, creates or upgrades "versions"; returns the database's error.
  Status AutoMigrate(bool migrate);

  Status Add(version::Version& version) override;
  Result<version::Version> First() override;

 private:
  const std::shared_ptr<orm::DB> db_;
};

}  // namespace morvane::versiondb
