/*
 * Checks the CSV writer and reader against fixed text and against each other: the exact output of
 * AppendRecord, records that go out through it and come back through ReadAll, mixed line ends, and
 * the error text for malformed input.
 */
#include "pkg/csv/csv.h"

#include <gtest/gtest.h>

namespace morvane::csv {
namespace {

TEST(CsvTest, WriteQuotesOnlyWhatNeedsIt) {
  std::string out;
  // The seven fields show both sides of the quoting rule: a leading blank forces quotes but a
  // trailing one does not, and the empty last field stays bare because the record has other
  // fields.
  AppendRecord(out, {"plain", "a,b", "say \"hi\"", "two\nlines", " lead", "tail ", ""});
  EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\" lead\",tail ,\n");
}

TEST(CsvTest, WrittenRecordsReadBack) {
  const std::vector<Record> records = {
      {"*设备", "名称", "x"}, {"1\t", "a,\"b\"\r\nc", " "}, {"", "", ""}};
  std::string text;
  for (const auto& r : records) AppendRecord(text, r);
  auto read = ReadAll(text);
  ASSERT_TRUE(read) << read.error().text();
  std::vector<Record> expected = records;
  expected[1][1] = "a,\"b\"\nc";  // CRLF inside quotes reads as LF
  EXPECT_EQ(*read, expected);

  // A one-column record that is empty is written quoted, not as an empty line that reading
  // would skip.
  const std::vector<Record> column = {{"a"}, {""}, {"b"}};
  std::string one;
  for (const auto& r : column) AppendRecord(one, r);
  EXPECT_EQ(one, "a\n\"\"\nb\n");
  auto back = ReadAll(one);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, column);
}

TEST(CsvTest, ReadsCrlfAndSkipsEmptyLines) {
  auto read = ReadAll("a,b\r\n\r\n1,2\n\n3,\"4\"");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, (std::vector<Record>{{"a", "b"}, {"1", "2"}, {"3", "4"}}));
  EXPECT_TRUE(ReadAll("")->empty());
}

TEST(CsvTest, RefusesMalformedInput) {
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"a,b\n1,2,3\n", "record on line 2: wrong number of fields"},
      {"a,b\n\n1\n", "record on line 3: wrong number of fields"},
      {"a,b\n1,x\"y\n", "bare \" in non-quoted field"},
      {"a,b\n\"1\"x,2\n", "extraneous or missing \" in quoted-field"},
      {"a,b\n\"1,2\n", "extraneous or missing \" in quoted-field"},
  };
  for (const auto& c : cases) {
    auto read = ReadAll(c.text);
    ASSERT_FALSE(read) << c.text;
    // A substring match is used because the quote errors carry line numbers in front of this text.
    EXPECT_NE(read.error().text().find(c.error), std::string::npos)
        << c.text << " -> " << read.error().text();
  }
}

}  // namespace
}  // namespace morvane::csv
