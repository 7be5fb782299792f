/*
 * Pins the text forms in which times, scalars, JSON and string lists pass to and from database
 * columns. Each test feeds literal texts or values through the conversions and compares exact
 * results, so a change of stored format shows up here. Failure cases matter as much as good ones:
 * malformed input has to come back as an error, while a null column reads successfully.
 */
#include "pkg/orm/column_value.h"

#include <gtest/gtest.h>

#include "pkg/orm/text_array.h"

namespace morvane::orm {
namespace {

Time At(int64_t unix_micros) {
  return Time(Time::Clock::time_point(std::chrono::microseconds(unix_micros)));
}

TEST(StoredTime, FormatsUtcWithMicrosecondsAndReadsEveryDatabaseForm) {
  EXPECT_EQ(FormatStoredTime(At(1'797'409'800'000'250)), "2026-12-16 08:30:00.000250Z");
  // One microsecond before the epoch has to borrow from the seconds: -1 becomes second -1 plus
  // 999999 microseconds, not a negative fraction of second 0.
  EXPECT_EQ(FormatStoredTime(At(-1)), "1969-12-31 23:59:59.999999Z");

  // Every case is a distance from this one instant. An offset is subtracted to reach UTC: 16:30 at
  // +08 and 03:00 at -05:30 both give 08:30. A short fraction is scaled by its place, so .25 is
  // 250000 microseconds.
  const int64_t base = 1'797'409'800'000'000;  // 2026-12-16 08:30:00 UTC
  const struct {
    const char* text;
    int64_t want_micros;
  } cases[] = {
      {"2026-12-16 08:30:00.000250Z", base + 250},    // what this layer writes
      {"2026-12-16 08:30:00", base},                  // SQLite CURRENT_TIMESTAMP
      {"2026-12-16 08:30:00.25+00", base + 250'000},  // PostgreSQL, session in UTC
      {"2026-12-16 16:30:00+08", base},               // PostgreSQL, session at +08
      {"2026-12-16 03:00:00-05:30", base},
      {"2026-12-16T16:30:00+0800", base},
  };
  for (const auto& c : cases) {
    auto t = ParseStoredTime(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, At(c.want_micros)) << c.text;
  }
  for (const char* bad : {"", "2026-12-16", "16/12/2026 08:30:00", "2026-12-16 08:30:00.",
                          "2026-12-16 08:30:00 junk", "2026-13-16 08:30:00"}) {
    auto t = ParseStoredTime(bad);
    ASSERT_FALSE(t) << bad;
    // The message quotes the rejected text unchanged, even when it is empty.
    EXPECT_EQ(t.error().text(), fmt::format("can not convert {} to timestamptz", bad));
  }
}

TEST(ColumnTraits, NullReadsAsTheZeroValueAndZeroTimeWritesNull) {
  // Starts at a nonzero time, so the zero seen below must have been written by the conversion.
  Time t = Time::Now();
  ASSERT_TRUE(ColumnTraits<Time>::From(ColumnValue::Null(), t));
  EXPECT_TRUE(t.IsZero());
  EXPECT_TRUE(ColumnTraits<Time>::To(Time()).null);
  std::vector<std::string> list{"x"};
  ASSERT_TRUE((ColumnTraits<std::vector<std::string>>::From(ColumnValue::Null(), list)));
  EXPECT_TRUE(list.empty());

  bool flag = false;
  for (const char* yes : {"t", "true", "1"}) {
    ASSERT_TRUE(ColumnTraits<bool>::From(ColumnValue::Text(yes), flag));
    EXPECT_TRUE(flag) << yes;
  }
  EXPECT_FALSE(ColumnTraits<bool>::From(ColumnValue::Text("maybe"), flag));
  int64_t n = 0;
  // Digits followed by other characters fail as a whole; the leading 12 is not accepted.
  EXPECT_FALSE(ColumnTraits<int64_t>::From(ColumnValue::Text("12x"), n));
}

TEST(JsonUnmarshal, DecodesTextAndLeavesTheTargetForNullOrOtherValues) {
  // The prefix shows whether the decoder ran, since a skipped call leaves the target as it was.
  auto decode = [](std::string_view text, std::string& out) -> Status {
    out = "decoded:" + std::string(text);
    return {};
  };
  std::string target = "unchanged";
  ASSERT_TRUE(JsonUnmarshal(ColumnValue::Null(), target, decode));
  ASSERT_TRUE(JsonUnmarshal(ColumnValue::Int(3), target, decode));
  EXPECT_EQ(target, "unchanged");
  ASSERT_TRUE(JsonUnmarshal(ColumnValue::Text("{}"), target, decode));
  EXPECT_EQ(target, "decoded:{}");
}

TEST(TextArray, RoundTripsElementsThatNeedQuotes) {
  // Each literal is checked in both directions. Quotes are expected where bare text would be
  // ambiguous: an empty string, the word NULL in either case, or text holding commas, blanks,
  // braces, quotes or backslashes.
  const struct {
    std::vector<std::string> items;
    const char* literal;
  } cases[] = {
      {{}, "{}"},
      {{"a", "b"}, "{a,b}"},
      {{"", "NULL", "null"}, R"({"","NULL","null"})"},
      {{"a,b", "c d", "{x}"}, R"({"a,b","c d","{x}"})"},
      {{"q\"uote", "back\\slash"}, R"({"q\"uote","back\\slash"})"},
      {{"中文"}, "{中文}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeTextArray(c.items), c.literal);
    auto back = DecodeTextArray(c.literal);
    ASSERT_TRUE(back) << c.literal;
    EXPECT_EQ(*back, c.items) << c.literal;
  }
  // Forms PostgreSQL may write or people may type.
  EXPECT_EQ(DecodeTextArray("{ a , b c ,NULL}").value(),
            (std::vector<std::string>{"a", "b c", ""}));
  // Outside quotes a backslash also makes the comma literal, giving one element instead of two.
  EXPECT_EQ(DecodeTextArray(R"({a\,b})").value(), (std::vector<std::string>{"a,b"}));
  for (const char* bad : {"", "a,b", "{a", "{a,}", "{{a}}", R"({"a)", "{a}x"}) {
    EXPECT_FALSE(DecodeTextArray(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvane::orm
