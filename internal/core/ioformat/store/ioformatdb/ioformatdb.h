// The database store of the import history: table "import_logs".
//
// Thread-safety: thread-safe (the database handle is).
#pragma once

#include <memory>

#include "internal/core/ioformat/storer.h"
#include "pkg/orm/db.h"
#include "pkg/orm/engine.h"

namespace morvane::ioformatdb {

class DB final : public ioformat::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : engine_(std::move(db)) {}

  // When `migrate` is true, creates or upgrades "import_logs"; the database's error.
  Status AutoMigrate(bool migrate);

  Result<int64_t> FindHistory(std::vector<ioformat::ImportLogSummary>& out, std::string_view type,
                              int64_t limit, int64_t offset) override;
  Status GetHistory(ioformat::ImportLogs& out, int64_t id) override;
  Status InsertOne(ioformat::ImportLogs& row) override;

 private:
  orm::Engine engine_;
};

}  // namespace morvane::ioformatdb
