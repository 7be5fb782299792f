/*
 * Answers the link status's counts with one COUNT query each on the database's read handle.
 * Platform IDs are bound as parameters, never joined into the SQL text.
 */
#include "internal/core/system/store/systemdb/systemdb.h"

#include <string>

#include "internal/core/gat1400/rows.h"
#include "pkg/orm/query.h"

namespace morvane::systemdb {
namespace {

// Subscriptions received from an upper platform carry its ID as their sender.
constexpr std::string_view kWhereFromUpper = "\"form_id\" = ? AND \"is_up\" = ?";
constexpr std::string_view kWhereUpID = "\"up_id\" = ?";

}  // namespace

Result<int64_t> DB::CountReceivedNotifications() {
  return orm::Query<gat1400::SubscribeNotification>(db_->reads()).Count();
}

// Both conditions are needed: a subscription sent down can carry the same form_id, with is_up
// false.
Result<int64_t> DB::CountSubscriptionsFrom(std::string_view up_id) {
  return orm::Query<gat1400::Subscribe>(db_->reads())
      .Where(kWhereFromUpper, std::string(up_id), true)
      .Count();
}

Result<int64_t> DB::CountNotificationRecordsTo(std::string_view up_id) {
  return orm::Query<gat1400::NotificationRecord>(db_->reads())
      .Where(kWhereUpID, std::string(up_id))
      .Count();
}

}  // namespace morvane::systemdb
