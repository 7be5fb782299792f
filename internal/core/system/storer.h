// The link status's store interface: counting queries over the federation's tables, so the
// status never reads records only to take their number.
//
// The store holds no rules; each operation is one COUNT query and returns the database error
// unchanged.
//
// Thread-safety: implementations are called from any request task at once and must be
// thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::system {

class Storer {
 public:
  virtual ~Storer() = default;

  // Notifications received from lower platforms, of every subscription.
  virtual Result<int64_t> CountReceivedNotifications() = 0;
  // Subscriptions received from upper platform `up_id`.
  virtual Result<int64_t> CountSubscriptionsFrom(std::string_view up_id) = 0;
  // Notification records of posts to upper platform `up_id`.
  virtual Result<int64_t> CountNotificationRecordsTo(std::string_view up_id) = 0;
};

}  // namespace morvane::system
