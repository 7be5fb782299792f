#include "pkg/json/escape.h"

#include <gtest/gtest.h>

namespace morvane::json {
namespace {

TEST(Quote, EscapesWhatJsonRequires) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab", "\"line\\nfeed\\ttab\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f", "\"\\u001f\""},
      {"设备", "\"设备\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Quote, ReplacesInvalidUtf8) {
  // A lone continuation byte, a truncated sequence, an overlong form and a surrogate.
  EXPECT_EQ(Quote("a\x80z"), "\"a\xEF\xBF\xBDz\"");
  EXPECT_EQ(Quote("\xE8\xAE"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(Quote("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(Quote("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// Long runs are tested several bytes at a time: a byte that needs care must be found at any
// place in such a run.
TEST(Quote, FindsSpecialBytesAtEveryPlaceOfALongRun) {
  const struct {
    std::string in, out;
  } specials[] = {
      {"\"", "\\\""},           {"\\", "\\\\"},           {"\n", "\\n"},
      {"\x01", "\\u0001"},      {"\x7f", "\x7f"},         {" ", " "},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xff", "\xEF\xBF\xBD"},
  };
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWX";
  for (const auto& special : specials) {
    for (size_t at = 0; at <= text.size(); ++at) {
      const std::string in = text.substr(0, at) + special.in + text.substr(at);
      EXPECT_EQ(Quote(in), "\"" + text.substr(0, at) + special.out + text.substr(at) + "\"")
          << at << " " << special.out;
    }
  }
}

}  // namespace
}  // namespace morvane::json
