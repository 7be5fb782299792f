// The rule that keeps every device exportable: the device list file is GBK text, so each text
// of a device that the file holds must be one that GBK can represent.
//
// The registry applies it to every write of a device object (create, the import's batches,
// edit and automatic registration); the export still writes rows stored before the rule,
// with "?" for what GBK lacks (ioformat).
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "internal/core/device/ape.h"
#include "pkg/web/error.h"

namespace morvane::device {

// The text fields of APEObject that the device list file has no column for.
inline constexpr std::string_view kTextsWithoutFileColumn = "IsOnline,RegisteredAt,HeartbeatAt";

// Whether the file holds the text field named `name` (its JSON key).
bool InDeviceFile(std::string_view name);

// Nothing when every text of the object that the file holds fits GBK; otherwise
// ErrBadRequest whose message names the first such field and its first such character:
// "Name 字符 "😀" 无法以 GBK 编码".
std::optional<web::Error> CheckFileTexts(const APEObject& in);

}  // namespace morvane::device
