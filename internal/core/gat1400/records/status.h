// Status records: the answer to every request of the standard's protocol, and what the view
// library reads back from peers.
//
// `ResponseStatusListOutput` is written as
// {"ResponseStatusListObject": {"ResponseStatusObject": [ ... ]}}, one entry per object in the
// order of the request. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// The status of one object or device: `StatusCode` 0 is success (the view library answers a
// failed object with 1), `StatusString` is "" on success and the failure text otherwise,
// `LocalTime` the time of the answer as 14 digits.
struct ResponseStatusObject {
#define MORVANE_RESPONSE_STATUS_OBJECT_FIELDS(F, E) \
  F(std::string, Id)                                \
  F(int64_t, StatusCode)                            \
  F(std::string, RequestURL)                        \
  F(std::string, StatusString)                      \
  F(std::string, LocalTime)
  MORVANE_FIELDS(ResponseStatusObject, MORVANE_RESPONSE_STATUS_OBJECT_FIELDS)
#undef MORVANE_RESPONSE_STATUS_OBJECT_FIELDS
};

using ResponseStatusObjects = std::vector<ResponseStatusObject>;

// One status under its key: the single-status reply.
struct ResponseStatus {
#define MORVANE_RESPONSE_STATUS_FIELDS(F, E) F(gat1400::ResponseStatusObject, ResponseStatusObject)
  MORVANE_FIELDS(ResponseStatus, MORVANE_RESPONSE_STATUS_FIELDS)
#undef MORVANE_RESPONSE_STATUS_FIELDS
};

// A list of statuses under the key "ResponseStatusObject".
struct ResponseStatusList {
#define MORVANE_RESPONSE_STATUS_LIST_FIELDS(F, E) \
  F(ResponseStatusObjects, ResponseStatusObject, .EmptyArray())
  MORVANE_FIELDS(ResponseStatusList, MORVANE_RESPONSE_STATUS_LIST_FIELDS)
#undef MORVANE_RESPONSE_STATUS_LIST_FIELDS
};

// What every list operation of the view library returns and the list endpoints send.
struct ResponseStatusListOutput {
#define MORVANE_RESPONSE_STATUS_LIST_OUTPUT_FIELDS(F, E) \
  F(ResponseStatusList, ResponseStatusListObject)
  MORVANE_FIELDS(ResponseStatusListOutput, MORVANE_RESPONSE_STATUS_LIST_OUTPUT_FIELDS)
#undef MORVANE_RESPONSE_STATUS_LIST_OUTPUT_FIELDS
};

// The inner record of a lower platform's list reply, read as
// {"ResponseStatusListObject": {"ResponseStatusObject": [ ... ]}}.
struct ResponseStatusListObject {
#define MORVANE_RESPONSE_STATUS_LIST_OBJECT_FIELDS(F, E) \
  F(ResponseStatusObjects, ResponseStatusObject, .EmptyArray())
  MORVANE_FIELDS(ResponseStatusListObject, MORVANE_RESPONSE_STATUS_LIST_OBJECT_FIELDS)
#undef MORVANE_RESPONSE_STATUS_LIST_OBJECT_FIELDS
};

}  // namespace morvane::gat1400
