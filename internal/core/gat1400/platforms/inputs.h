// The console's inputs for lower platforms: the platform record it creates and edits, the
// device-list query it relays to a platform, and a disposition to send down.
//
// The list queries of platforms, of downward subscriptions and dispositions and of received
// notifications are FindPlatformInput, FindPlatformSubscribeInput and FindPlatformNotifyInput
// of records/query.h. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>

#include "internal/core/gat1400/records/disposition.h"
#include "pkg/meta/record.h"

namespace morvane::gat1400 {

// A lower platform as the console creates (POST) and edits (PUT) it. `RemoteIP` and
// `IsOnline` are read and ignored: the address comes from the platform's registration.
// `IPAddr`, `IPV6Addr` and `Port` are never filled.
struct AddPlatformInput {
#define MORVANE_ADD_PLATFORM_INPUT_FIELDS(F, E)    \
  F(std::string, Name, .Key("name"))               \
  F(std::string, PlatformID, .Key("platform_id"))  \
  F(std::string, UserName, .Key("user_name"))      \
  F(std::string, Realm, .Key("realm"))             \
  F(std::string, Password, .Key("password"))       \
  F(std::string, Description, .Key("description")) \
  F(std::string, RemoteIP, .Key("remote_ip"))      \
  F(int64_t, RemotePort, .Key("remote_port"))      \
  F(bool, IsOnline, .Key("is_online"))             \
  F(std::string, IPAddr)                           \
  F(std::string, IPV6Addr)                         \
  F(int64_t, Port)
  MORVANE_FIELDS(AddPlatformInput, MORVANE_ADD_PLATFORM_INPUT_FIELDS)
#undef MORVANE_ADD_PLATFORM_INPUT_FIELDS
};

// The device-list query relayed to a lower platform, with the standard's paging keys.
// `ApeID` is read and not used.
struct FindSubPlatformAPEsInput {
#define MORVANE_FIND_SUB_PLATFORM_APES_INPUT_FIELDS(F, E)     \
  F(int64_t, MaxNumRecordReturn, .Form("MaxNumRecordReturn")) \
  F(int64_t, PageRecordNum, .Form("PageRecordNum"))           \
  F(int64_t, RecordStartNo, .Form("RecordStartNo"))           \
  F(std::string, ApeID, .Form("ApeID"))                       \
  F(std::string, Value, .Form("value"))                       \
  F(std::string, IDs, .Form("ids"))
  MORVANE_FIELDS(FindSubPlatformAPEsInput, MORVANE_FIND_SUB_PLATFORM_APES_INPUT_FIELDS)
#undef MORVANE_FIND_SUB_PLATFORM_APES_INPUT_FIELDS
};

// A disposition to send to lower platform `Code`.
struct PlatformDispositionsInput {
#define MORVANE_PLATFORM_DISPOSITIONS_INPUT_FIELDS(F, E) \
  F(gat1400::DispositionObject, DispositionObject)       \
  F(std::string, Code, .Key("code"))
  MORVANE_FIELDS(PlatformDispositionsInput, MORVANE_PLATFORM_DISPOSITIONS_INPUT_FIELDS)
#undef MORVANE_PLATFORM_DISPOSITIONS_INPUT_FIELDS
};

}  // namespace morvane::gat1400
