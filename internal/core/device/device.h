// The stored collection device and the device query.
//
// A `Device` row (table "devices") keeps the device's whole standard object as JSON in `ext`,
// a copy of its name for searching, and its daily collection limit `max_count`: below 0 no
// limit, 0 no upload accepted, above 0 the number of objects accepted per day. Devices created
// by the console or an import start at -1, automatically registered ones at 0. Plain value
// types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/ape.h"
#include "pkg/meta/record.h"
#include "pkg/orm/model.h"
#include "pkg/page/filter.h"

namespace morvane::device {

// The limit of a device created through the rules: no limit.
inline constexpr int64_t kUnlimited = -1;
// The limit of an automatically registered device: nothing accepted until an administrator
// sets one.
inline constexpr int64_t kNothingAccepted = 0;

struct Device : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "devices";
#define MORVANE_DEVICE_FIELDS(F, E)                                         \
  F(std::string, Name, .Key("name").NotNull().Default("''"))                \
  F(APEObject, Ext, .Key("ext").SqlType("jsonb").NotNull().Default("'{}'")) \
  F(std::string, FormID, .Key("form_id").NotNull().Default("''"))           \
  F(int64_t, MaxCount, .Key("max_count").NotNull().Comment("每天接收最大数量"))
  MORVANE_FIELDS_BASE(Device, orm::ModelWithStrID, MORVANE_DEVICE_FIELDS)
#undef MORVANE_DEVICE_FIELDS
};

// The device query of the console and of querying upper platforms.
struct FindInput {
  page::Filter Filter;  // "MaxNumRecordReturn", "PageRecordNum", "RecordStartNo"
  std::string ApeID;    // "ApeID": accepted and ignored
  std::string Value;    // "value": a device ID, or a fragment of a device name
  std::string IDs;      // "ids": device IDs separated by commas
  // The upper platform on whose behalf the query runs; when set, only the devices shared
  // with it are listed and `IDs` is not used.
  std::string UpID;
};

// One page of the device query and the number of all matching devices.
struct APEPage {
  APEObjects items;
  int64_t total = 0;
};

}  // namespace morvane::device
