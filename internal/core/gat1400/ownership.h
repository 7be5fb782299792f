// Who holds a stored row that outside parties write under an ID of their choosing, and what a
// write or deletion naming that ID may do with it: one rule for every kind of such row.
//
// The owner of a row is the values of its owner columns, listed per kind in Ownership below:
//   - uploaded objects, received notifications and disposition alarms: `owner_id`, the sender
//     that admission let through (empty for the console);
//   - subscriptions: `is_up` and `form_id`: received through /VIID/Subscribes from the upper
//     platform `form_id` (empty: from the console), or sent down by the console to the lower
//     platform `form_id`;
//   - dispositions: `owner_id`, `is_up` and `form_id`: uploaded by the device or lower platform
//     `owner_id`, or sent down by the console (owner_id empty) to the lower platform `form_id`.
// A write takes an ID that no row holds, or that a row of the same owner holds; a row of
// another owner is never changed. The store applies this rule in the statement that writes
// (insert unless stored, else replace only where every owner column holds the writer's
// value), so two writers can never both take one ID; the cores read the same rule where they
// must decide before the write (a request to a lower platform, a deletion).
//
// A kind without an entry has no owner rule and does not build where one is asked for.
// Pure functions; thread-safe.
#pragma once

#include <array>
#include <string_view>

#include "internal/core/gat1400/rows.h"
#include "pkg/orm/columns.h"

namespace morvane::gat1400 {

// The refusals of a write that names an ID another owner holds: a subscription, an object (a
// disposition included), a received notification.
inline constexpr std::string_view kMsgSubscribeNotOwned = "订阅不属于本平台";
inline constexpr std::string_view kMsgObjectIDTaken = "对象编号已被其他发送方占用";
inline constexpr std::string_view kMsgNotificationIDTaken = "通知编号已被其他发送方占用";

// The owner columns of a kind of row: `kColumns`, names of its columns.
template <class Row>
struct Ownership;

namespace detail {
inline constexpr std::array<std::string_view, 1> kSenderOwned{"owner_id"};
}  // namespace detail

template <>
struct Ownership<Subscribe> {
  static constexpr std::array<std::string_view, 2> kColumns{"is_up", "form_id"};
};
template <>
struct Ownership<Disposition> {
  static constexpr std::array<std::string_view, 3> kColumns{"owner_id", "is_up", "form_id"};
};
#define MORVANE_GAT1400_SENDER_OWNED(Row)                  \
  template <>                                              \
  struct Ownership<Row> {                                  \
    static constexpr auto kColumns = detail::kSenderOwned; \
  };
MORVANE_GAT1400_SENDER_OWNED(Face)
MORVANE_GAT1400_SENDER_OWNED(Person)
MORVANE_GAT1400_SENDER_OWNED(MotorVehicle)
MORVANE_GAT1400_SENDER_OWNED(NonMotorVehicle)
MORVANE_GAT1400_SENDER_OWNED(Scene)
MORVANE_GAT1400_SENDER_OWNED(Thing)
MORVANE_GAT1400_SENDER_OWNED(SubscribeNotification)
MORVANE_GAT1400_SENDER_OWNED(DispositionNotification)
#undef MORVANE_GAT1400_SENDER_OWNED

template <class Row>
concept Owned = requires {
  Ownership<Row>::kColumns;
};

// True when `a` and `b` have the same owner: each owner column holds the same value in both.
template <Owned Row>
bool SameOwner(const Row& a, const Row& b) {
  const auto& columns = orm::Columns<Row>();
  for (std::string_view name : Ownership<Row>::kColumns) {
    const auto* column = columns.Find(name);
    if (column == nullptr) return false;  // an entry naming no column owns nothing
    const orm::ColumnValue x = column->get(a), y = column->get(b);
    if (x.null != y.null || x.kind != y.kind || x.i != y.i || x.d != y.d || x.s != y.s) {
      return false;
    }
  }
  return true;
}

// What a write of `writing` finds under its ID.
enum class Claim {
  kFree,   // no row holds the ID: the write inserts it
  kOwn,    // a row of the same owner holds it: the write replaces it
  kOther,  // a row of another owner holds it: the write is refused and changes nothing
};

// The claim of `writing` on the row stored under its ID (`stored`, nullptr when none).
template <Owned Row>
Claim ClaimOf(const Row* stored, const Row& writing) {
  if (stored == nullptr) return Claim::kFree;
  return SameOwner(*stored, writing) ? Claim::kOwn : Claim::kOther;
}

// Whether `deleter` may delete the subscription row `stored` through /VIID/Subscribes: its
// owner may; the console (a received subscription with an empty form_id) may also delete any
// subscription received from an upper platform, as it may delete that platform with all of
// them. A subscription sent down to a lower platform goes only with its cancellation there,
// which the lower-platform routes make.
bool MayDeleteSubscribe(const Subscribe& stored, const Subscribe& deleter);

}  // namespace morvane::gat1400
