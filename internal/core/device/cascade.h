// The fields of an upper-platform record (a cascade), described once for every user.
//
// MORVANE_DEVICE_CASCADE_FIELDS lists the columns of the table "cascades" after the row head,
// in the row's order, with their JSON keys and column settings: the stored record embeds the
// list after its text-keyed head, and the view library's link entry keeps `CascadeLink`, the
// same fields after the platform's ID. `Password` is the digest password this server presents
// to the upper platform, kept in clear because the digest client needs it; replies carry it
// empty. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"

namespace morvane::device {

#define MORVANE_DEVICE_CASCADE_TEXT_COLUMN .NotNull().Default("''")

#define MORVANE_DEVICE_CASCADE_FIELDS(F, E)                                     \
  F(std::string, Name, .Key("name") MORVANE_DEVICE_CASCADE_TEXT_COLUMN)         \
  F(std::string, Username, .Key("username") MORVANE_DEVICE_CASCADE_TEXT_COLUMN) \
  F(std::string, Password, .Key("password") MORVANE_DEVICE_CASCADE_TEXT_COLUMN) \
  F(std::string, IP, .Key("ip") MORVANE_DEVICE_CASCADE_TEXT_COLUMN)             \
  F(int64_t, Port, .Key("port").NotNull().Default("0"))                         \
  F(bool, Enabled, .Key("enabled").NotNull().Default("true"))                   \
  F(int64_t, VirtualGroupID, .Key("virtual_group_id").NotNull().Default("0"))   \
  F(std::vector<std::string>, DeviceIDs,                                        \
    .Key("device_ids").SqlType("text[]").NotNull().Default("'{}'").Comment("设备ID数组"))

// One upper platform as the view library links to it: where to send (`IP`, `Port`), the
// digest credentials (`Username`, `Password`), the virtual group of its device listing and
// the device IDs its subscriptions cover. `Enabled` is carried, never consulted.
struct CascadeLink {
#define MORVANE_DEVICE_CASCADE_LINK_FIELDS(F, E) \
  F(std::string, ID, .Key("id"))                 \
  MORVANE_DEVICE_CASCADE_FIELDS(F, E)
  MORVANE_FIELDS(CascadeLink, MORVANE_DEVICE_CASCADE_LINK_FIELDS)
#undef MORVANE_DEVICE_CASCADE_LINK_FIELDS
};

}  // namespace morvane::device
