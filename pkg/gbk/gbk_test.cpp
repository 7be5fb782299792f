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

TEST(GbkTest, EncodeReplacingWritesQuestionMarksForWhatGbkLacks) {
  const struct {
    std::string utf8;
    std::string gbk;
    size_t replaced;
  } cases[] = {
      {"设备 A", "\xC9\xE8\xB1\xB8 A", 0},
      {"表情\xF0\x9F\x98\x80", "\xB1\xED\xC7\xE9?", 1},  // an emoji
      {"\xF0\xA0\xAE\xB7野家", "?\xD2\xB0\xBC\xD2", 1},  // a character beyond GBK
      {"\xE2\x80\xA2点", "?\xB5\xE3", 1},                // a bullet
      {"Stra\xC3\x9F"
       "e",
       "Stra?e", 1},  // sharp s
      // Bytes that are not UTF-8: a stray continuation byte, a cut sequence before ASCII,
      // and one cut at the very end.
      {"a\x80"
       "b\xE8\xAEz\xE8",
       "a?b?z?", 3},
  };
  for (const auto& c : cases) {
    auto out = EncodeReplacing(c.utf8);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->bytes, c.gbk) << c.utf8;
    EXPECT_EQ(out->replaced, c.replaced) << c.utf8;
  }
}

TEST(GbkTest, DecodeReplacesWhatIsNotGbk) {
  // A lead byte followed by a comma is no GBK character; the comma survives.
  EXPECT_EQ(Decode("a\x81,b"), "a\xEF\xBF\xBD,b");
  // A lead byte at the very end.
  EXPECT_EQ(Decode("ab\xC9"), "ab\xEF\xBF\xBD");
}

}  // namespace
}  // namespace morvane::gbk
