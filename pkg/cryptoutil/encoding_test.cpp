#include "pkg/cryptoutil/encoding.h"

#include <gtest/gtest.h>

namespace morvane::cryptoutil {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RefusesMalformedText) {
  for (std::string_view bad : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9*", "Zm 9"}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

TEST(Md5Hex, MatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // HA1 of the RFC 2617 example: Mufasa, testrealm@host.com, Circle Of Life.
  EXPECT_EQ(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
  EXPECT_EQ(HexLower(std::string("\x00\x7f\xff", 3)), "007fff");
}

}  // namespace
}  // namespace morvane::cryptoutil
