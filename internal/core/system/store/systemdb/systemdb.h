// The link status's database store: COUNT queries over the subscription, received
// notification and notification record tables, described by the view library's rows.
//
// Thread-safety: thread-safe; the handle serialises statements where the database needs it.
#pragma once

#include <memory>

#include "internal/core/system/storer.h"
#include "pkg/orm/db.h"

namespace morvane::systemdb {

class DB final : public system::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : db_(std::move(db)) {}

  Result<int64_t> CountReceivedNotifications() override;
  Result<int64_t> CountSubscriptionsFrom(std::string_view up_id) override;
  Result<int64_t> CountNotificationRecordsTo(std::string_view up_id) override;

 private:
  const std::shared_ptr<orm::DB> db_;
};

}  // namespace morvane::systemdb
