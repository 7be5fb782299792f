// The bodies and replies of the standard's system routes (register, unregister, keepalive,
// time), and the reading of a registering ID that peers send as a JSON string or number.
//
// Plain value types and pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/gat1400/records/status.h"
#include "pkg/json/raw.h"
#include "pkg/meta/record.h"

namespace morvane::api {

// {"RegisterObject": {"DeviceID": <string or number>, "ProtocolVersion": text}}.
struct RegisterObject {
#define MORVANE_API_REGISTER_OBJECT_FIELDS(F, E) \
  F(json::RawValue, DeviceID)                    \
  F(std::string, ProtocolVersion)
  MORVANE_FIELDS(RegisterObject, MORVANE_API_REGISTER_OBJECT_FIELDS)
#undef MORVANE_API_REGISTER_OBJECT_FIELDS
};
struct RegisterCheckInput {
#define MORVANE_API_REGISTER_CHECK_FIELDS(F, E) F(api::RegisterObject, RegisterObject)
  MORVANE_FIELDS(RegisterCheckInput, MORVANE_API_REGISTER_CHECK_FIELDS)
#undef MORVANE_API_REGISTER_CHECK_FIELDS
};

// {"KeepaliveObject": {"DeviceID": text, "ProtocolVersion": text}}.
struct KeepaliveObject {
#define MORVANE_API_KEEPALIVE_OBJECT_FIELDS(F, E) \
  F(std::string, DeviceID)                        \
  F(std::string, ProtocolVersion)
  MORVANE_FIELDS(KeepaliveObject, MORVANE_API_KEEPALIVE_OBJECT_FIELDS)
#undef MORVANE_API_KEEPALIVE_OBJECT_FIELDS
};
struct KeepaliveInput {
#define MORVANE_API_KEEPALIVE_INPUT_FIELDS(F, E) F(api::KeepaliveObject, KeepaliveObject)
  MORVANE_FIELDS(KeepaliveInput, MORVANE_API_KEEPALIVE_INPUT_FIELDS)
#undef MORVANE_API_KEEPALIVE_INPUT_FIELDS
};

// {"UnRegisterObject": {"DeviceID": text}}.
struct UnRegisterObject {
#define MORVANE_API_UNREGISTER_OBJECT_FIELDS(F, E) F(std::string, DeviceID)
  MORVANE_FIELDS(UnRegisterObject, MORVANE_API_UNREGISTER_OBJECT_FIELDS)
#undef MORVANE_API_UNREGISTER_OBJECT_FIELDS
};
struct UnRegisterInput {
#define MORVANE_API_UNREGISTER_INPUT_FIELDS(F, E) F(api::UnRegisterObject, UnRegisterObject)
  MORVANE_FIELDS(UnRegisterInput, MORVANE_API_UNREGISTER_INPUT_FIELDS)
#undef MORVANE_API_UNREGISTER_INPUT_FIELDS
};

// {"SystemTime": {"VIIDServerID", "TimeMode", "LocalTime", "TimeZone"}}.
struct SystemTimeObject {
#define MORVANE_API_SYSTEM_TIME_OBJECT_FIELDS(F, E) \
  F(std::string, VIIDServerID)                      \
  F(std::string, TimeMode)                          \
  F(std::string, LocalTime)                         \
  F(std::string, TimeZone)
  MORVANE_FIELDS(SystemTimeObject, MORVANE_API_SYSTEM_TIME_OBJECT_FIELDS)
#undef MORVANE_API_SYSTEM_TIME_OBJECT_FIELDS
};
struct TimeOutput {
#define MORVANE_API_TIME_OUTPUT_FIELDS(F, E) F(api::SystemTimeObject, SystemTime)
  MORVANE_FIELDS(TimeOutput, MORVANE_API_TIME_OUTPUT_FIELDS)
#undef MORVANE_API_TIME_OUTPUT_FIELDS
};

// The text of a registering ID: a JSON string decoded, or a JSON integer of any size written
// in decimal (so 20 digits sent as a number read as the same digits sent as a string).
// nullopt for an absent or empty value, null, a fraction, an exponent, an object, a list or a
// flag.
std::optional<std::string> DeviceIDText(const json::RawValue& raw);

}  // namespace morvane::api
