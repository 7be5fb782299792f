// The upper-platform records (cascades), their fields described once for every user.
//
// MORVANE_DEVICE_CASCADE_FIELDS lists the columns of the table "cascades" after the row head,
// in the row's order, with their JSON keys and column settings: the stored record `Cascade`
// takes the list after its text-keyed head, and the view library's link entry keeps
// `CascadeLink`, the same fields after the platform's ID. `Password` is the digest password
// this server presents to the upper platform, kept in clear because the digest client needs
// it; replies carry it empty. Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/meta/record.h"
#include "pkg/orm/model.h"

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

// One stored upper platform. At creation a false `Enabled` gives way to the column's default,
// so every new upper platform starts enabled; an update stores the value given.
struct Cascade : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "cascades";
  MORVANE_FIELDS_BASE(Cascade, orm::ModelWithStrID, MORVANE_DEVICE_CASCADE_FIELDS)
};

// A line of the upper-platform list: the stored row and the state of the link to it.
struct CascadeOutput : Cascade {
#define MORVANE_DEVICE_CASCADE_OUTPUT_FIELDS(F, E)             \
  F(std::string, Status, .Key("status").NoColumn())            \
  F(std::string, HeartbeatAt, .Key("heartbeat_at").NoColumn()) \
  F(std::string, RegisterAt, .Key("register_at").NoColumn())
  MORVANE_FIELDS_BASE(CascadeOutput, Cascade, MORVANE_DEVICE_CASCADE_OUTPUT_FIELDS)
#undef MORVANE_DEVICE_CASCADE_OUTPUT_FIELDS
};

// The body of upper-platform creation and edit: "id" and the editable fields; the device
// list is never read from it.
struct CascadeInput {
#define MORVANE_DEVICE_CASCADE_INPUT_FIELDS(F, E) E(CascadeLink, Link, .Exclude("device_ids"))
  MORVANE_FIELDS(CascadeInput, MORVANE_DEVICE_CASCADE_INPUT_FIELDS)
#undef MORVANE_DEVICE_CASCADE_INPUT_FIELDS
};

// Copies every field of the shared list from one record to another.
template <class From, class To>
void CopyCascadeFields(const From& from, To& to) {
#define MORVANE_DEVICE_CASCADE_COPY_(type, name, ...) to.name = from.name;
  MORVANE_DEVICE_CASCADE_FIELDS(MORVANE_DEVICE_CASCADE_COPY_, MORVANE_DEVICE_CASCADE_COPY_)
#undef MORVANE_DEVICE_CASCADE_COPY_
}

// The view library's link record of a stored upper platform.
inline CascadeLink ToLink(const Cascade& row) {
  CascadeLink link;
  link.ID = row.ID;
  CopyCascadeFields(row, link);
  return link;
}

// A new row for `values.ID` with both times now and the values given, its device list empty.
inline Cascade NewCascade(const CascadeLink& values) {
  Cascade row;
  static_cast<orm::ModelWithStrID&>(row) = orm::NewModelWithStrID(values.ID);
  CopyCascadeFields(values, row);
  row.DeviceIDs.clear();
  return row;
}

}  // namespace morvane::device
