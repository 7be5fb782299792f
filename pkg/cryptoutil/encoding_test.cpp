/*
 * Compares the digest texts with known values, the empty input included, and checks HexLower on
 * edge bytes.
 */
#include "pkg/cryptoutil/encoding.h"

#include <gtest/gtest.h>

namespace morvane::cryptoutil {
namespace {

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // HA1 of the RFC 2617 example: Mufasa, testrealm@host.com, Circle Of Life.
  EXPECT_EQ(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
  // The length is given because the text starts with a NUL byte, which would otherwise end it at
  // once.
  EXPECT_EQ(HexLower(std::string("\x00\x7f\xff", 3)), "007fff");
}

TEST(Sha256Hex, MatchesKnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace morvane::cryptoutil
