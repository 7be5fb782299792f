/*
 * Runs the type code and both kind predicates over one table of IDs, covering known codes, an
 * unknown code and wrong lengths.
 */
#include "internal/core/device/device_id.h"

#include <gtest/gtest.h>

namespace morvane::device {
namespace {

TEST(DeviceTypeCode, CharactersElevenToThirteenOfTwentyByteIDs) {
  struct Case {
    const char* id;
    const char* code;
    bool ape;
    bool platform;
  };
  // The 19- and 21-byte IDs also carry "119" at offset 10, so only the length check leaves their
  // code empty.
  const Case cases[] = {
      {"34020000001190000001", "119", true, false},
      {"34020000001200000001", "120", false, true},
      {"34020000005030000001", "503", false, true},
      {"34020000009990000001", "999", false, false},
      {"3402000000119000001", "", false, false},    // 19 bytes
      {"340200000011900000011", "", false, false},  // 21 bytes
      {"", "", false, false},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(DeviceTypeCode(tc.id), tc.code) << tc.id;
    EXPECT_EQ(IsAPEID(tc.id), tc.ape) << tc.id;
    EXPECT_EQ(IsPlatformID(tc.id), tc.platform) << tc.id;
  }
}

}  // namespace
}  // namespace morvane::device
