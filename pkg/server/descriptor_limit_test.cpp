#include "pkg/server/descriptor_limit.h"

#include <gtest/gtest.h>

namespace morvane::server {
namespace {

TEST(EffectiveConnectionCap, LeavesTheReserveOfTheSoftLimitFree) {
  const struct {
    size_t setting;
    uint64_t soft;
    size_t want;
  } cases[] = {
      {10000, 1048576, 10000},  // room to spare: the setting holds
      {10000, 1024, 768},       // a quarter kept apart
      {10000, 256, 128},        // the smallest reserve
      {100, 1024, 100},
      {10000, 100, 1},  // less than the reserve: one connection still
      {0, 1024, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EffectiveConnectionCap(c.setting, c.soft), c.want) << c.setting << " " << c.soft;
  }
}

}  // namespace
}  // namespace morvane::server
