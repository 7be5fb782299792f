#include "pkg/base64/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace morvane::base64 {
namespace {

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("f"), "Zg==");
  EXPECT_EQ(Encode("fo"), "Zm8=");
  EXPECT_EQ(Encode("foo"), "Zm9v");
  EXPECT_EQ(Encode("foobar"), "Zm9vYmFy");
}

TEST(Base64, DecodeRoundTripsEveryLength) {
  std::mt19937 rng(7);
  for (size_t len = 0; len < 70; ++len) {
    std::string data(len, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    auto back = Decode(Encode(data));
    ASSERT_TRUE(back) << len;
    EXPECT_EQ(*back, data) << len;
  }
}

// Wherever a stray byte or a line break sits in a long text (so in any place of the fast
// path's blocks), the error names that byte and the line break is skipped.
TEST(Base64, StrayBytesAreFoundAtTheirPositionAnywhere) {
  std::mt19937 rng(11);
  std::string data(48, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  const std::string text = Encode(data);  // 64 characters, no padding
  for (size_t at = 0; at < text.size(); ++at) {
    for (char stray : {'*', '-', ' '}) {
      std::string bad = text;
      bad[at] = stray;
      auto got = Decode(bad);
      ASSERT_FALSE(got) << at << stray;
      EXPECT_EQ(got.error().text(), "illegal base64 data at input byte " + std::to_string(at))
          << at << stray;
    }
    std::string wrapped = text;
    wrapped.insert(at, "\r\n");
    auto back = Decode(wrapped);
    ASSERT_TRUE(back) << at;
    EXPECT_EQ(*back, data) << at;
  }
}

TEST(Base64, DecodeSkipsLineBreaks) {
  EXPECT_EQ(*Decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(*Decode("Zm\n8=\n"), "fo");
}

TEST(Base64, DecodeRefusesNonStandardInput) {
  const struct {
    std::string text;
    size_t at;
  } cases[] = {
      {"data:image/jpeg;base64,Zm9v", 4},  // a data-URL prefix is not Base64
      {"Zm9", 3},                          // padding required
      {"Zg", 2},
      {"Zm9v_-", 4},    // URL alphabet
      {"Zg==Zg==", 4},  // data after padding
      {"Z===", 1},
      {"Zm 9v", 2},  // blanks are not skipped
  };
  for (const auto& c : cases) {
    auto got = Decode(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().text(), "illegal base64 data at input byte " + std::to_string(c.at))
        << c.text;
  }
}

}  // namespace
}  // namespace morvane::base64
