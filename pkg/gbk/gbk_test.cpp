#include "pkg/gbk/gbk.h"

#include <gtest/gtest.h>

namespace morvane::gbk {
namespace {

TEST(GbkTest, RoundTripsChineseAndAscii) {
  const std::string text = "*设备,ipv4 地址,安装地点行政区划代码\tABC";
  auto bytes = Encode(text);
  ASSERT_TRUE(bytes) << bytes.error().text();
  // "设" is 0xC9 0xE8 in GBK.
  EXPECT_EQ(bytes->substr(1, 2), "\xC9\xE8");
  EXPECT_EQ(Decode(*bytes), text);
}

TEST(GbkTest, EncodeNamesTheCharacterGbkLacks) {
  auto bytes = Encode("camera \xF0\x9F\x98\x80 north");  // an emoji
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().text().find("\xF0\x9F\x98\x80"), std::string::npos);
}

TEST(GbkTest, DecodeReplacesWhatIsNotGbk) {
  // A lead byte followed by a comma is no GBK character; the comma survives.
  EXPECT_EQ(Decode("a\x81,b"), "a\xEF\xBF\xBD,b");
  // A lead byte at the very end.
  EXPECT_EQ(Decode("ab\xC9"), "ab\xEF\xBF\xBD");
}

}  // namespace
}  // namespace morvane::gbk
