#include "pkg/cryptoutil/encoding.h"

#include <gtest/gtest.h>

namespace morvane::cryptoutil {
namespace {

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // HA1 of the RFC 2617 example: Mufasa, testrealm@host.com, Circle Of Life.
  EXPECT_EQ(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
  EXPECT_EQ(HexLower(std::string("\x00\x7f\xff", 3)), "007fff");
}

}  // namespace
}  // namespace morvane::cryptoutil
