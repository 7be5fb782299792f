// The kind of a 20-character device ID, read from its characters 11 to 13.
//
// Collection devices carry "119" there, lower platforms "120" or "503". Every other code, and
// every ID whose length is not 20 bytes, has no kind. The admission checks, the digest secret
// lookup and the device rules all read the kind through these functions. Pure functions;
// thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvane::device {

// Length in bytes of every device and platform ID.
inline constexpr size_t kDeviceIDLength = 20;

// Type codes of the kinds this system knows.
inline constexpr std::string_view kTypeCodeAPE = "119";
inline constexpr std::string_view kTypeCodePlatform = "120";
inline constexpr std::string_view kTypeCodePlatformAlt = "503";

// Characters 11 to 13 (counting from 1) of a 20-byte ID; empty text for any other length.
constexpr std::string_view DeviceTypeCode(std::string_view id) {
  if (id.size() != kDeviceIDLength) return {};
  return id.substr(10, 3);
}

// A collection device's ID ("119").
constexpr bool IsAPEID(std::string_view id) { return DeviceTypeCode(id) == kTypeCodeAPE; }

// A platform's ID ("120" or "503").
constexpr bool IsPlatformID(std::string_view id) {
  const std::string_view code = DeviceTypeCode(id);
  return code == kTypeCodePlatform || code == kTypeCodePlatformAlt;
}

}  // namespace morvane::device
