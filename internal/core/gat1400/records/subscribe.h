// Subscriptions and their list, as received from upper platforms and sent to lower ones.
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// One subscription. `SubscribeDetail` is a comma-separated list of category codes;
// `BeginTime` and `EndTime` are local times of 14 digits; `OperateType` 1 cancels the
// subscription with this ID.
struct SubscribeObject {
#define MORVANE_SUBSCRIBE_OBJECT_FIELDS(F, E) \
  F(std::string, SubscribeID)                 \
  F(std::string, Title)                       \
  F(std::string, SubscribeDetail)             \
  F(std::string, ResourceURI)                 \
  F(std::string, ApplicantName)               \
  F(std::string, ApplicantOrg)                \
  F(std::string, BeginTime)                   \
  F(std::string, EndTime)                     \
  F(std::string, ReceiveAddr)                 \
  F(int64_t, ReportInterval)                  \
  F(std::string, Reason)                      \
  F(int64_t, OperateType)                     \
  F(int64_t, SubscribeStatus)                 \
  F(std::string, SubscribeCancelOrg)          \
  F(std::string, SubscribeCancelPerson)       \
  F(std::string, CancelTime)                  \
  F(std::string, CancelReason)
  MORVANE_FIELDS(SubscribeObject, MORVANE_SUBSCRIBE_OBJECT_FIELDS)
#undef MORVANE_SUBSCRIBE_OBJECT_FIELDS
};
static_assert(meta::EntryCount<SubscribeObject>() == 17);

using SubscribeObjects = std::vector<SubscribeObject>;

struct SubscribeListObject {
#define MORVANE_SUBSCRIBE_LIST_OBJECT_FIELDS(F, E) \
  F(int64_t, TotalNum)                             \
  F(SubscribeObjects, SubscribeObject, .EmptyArray())
  MORVANE_FIELDS(SubscribeListObject, MORVANE_SUBSCRIBE_LIST_OBJECT_FIELDS)
#undef MORVANE_SUBSCRIBE_LIST_OBJECT_FIELDS
};

// The body of subscription posts and updates.
struct SubscribeList {
#define MORVANE_SUBSCRIBE_LIST_FIELDS(F, E) F(gat1400::SubscribeListObject, SubscribeListObject)
  MORVANE_FIELDS(SubscribeList, MORVANE_SUBSCRIBE_LIST_FIELDS)
#undef MORVANE_SUBSCRIBE_LIST_FIELDS
};

}  // namespace morvane::gat1400
