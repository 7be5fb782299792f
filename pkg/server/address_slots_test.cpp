#include "pkg/server/address_slots.h"

#include <gtest/gtest.h>

#include <utility>

namespace morvane::server {
namespace {

TEST(AddressSlots, CapsHoldersInAllAndPerAddressUntilTheyGiveBack) {
  auto slots = AddressSlots::New(3, 2);
  auto a1 = slots->Acquire("a");
  auto a2 = slots->Acquire("a");
  ASSERT_TRUE(a1 && a2);
  EXPECT_FALSE(slots->Acquire("a"));  // that address is full
  auto b1 = slots->Acquire("b");
  ASSERT_TRUE(b1);
  EXPECT_FALSE(slots->Acquire("c"));  // the table is full

  a1.Release();
  a1.Release();  // a second release gives nothing back twice
  EXPECT_EQ(slots->held(), 2u);
  auto c1 = slots->Acquire("c");
  EXPECT_TRUE(c1);

  {
    AddressSlots::Slot moved = std::move(a2);  // the place moves with the slot
    EXPECT_FALSE(slots->Acquire("d"));
  }
  EXPECT_EQ(slots->held(), 2u);
  EXPECT_TRUE(slots->Acquire("a"));
}

}  // namespace
}  // namespace morvane::server
