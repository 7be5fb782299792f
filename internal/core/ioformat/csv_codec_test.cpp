/*
 * Tests the CSV codec together with the helpers that mark texts and convert device objects, mostly
 * by writing rows, reading the bytes back and comparing. Sample supplies the common row, and Gbk
 * turns UTF-8 literals into file bytes. Marking is a separate step from the codec: MarkForExport
 * runs before EncodeCSV, and UnmarkImported after DecodeCSV. Where a whole row has to match, the
 * tests compare its encoded bytes, which covers all columns at once.
 */
#include "internal/core/ioformat/csv_codec.h"

#include <gtest/gtest.h>

#include "pkg/gbk/gbk.h"

namespace morvane::ioformat {
namespace {

// The 19 column texts in declared order. The closing newline matters: with it, starts_with also
// proves that no further column follows.
constexpr std::string_view kHeader =
    "*设备,*用户帐号,*口令,名称,型号,ipv4 地址,ipv6 地址,端口号,经度,纬度,安装地点行政区划代码,"
    "位置名,管辖单位代码,车辆抓拍方向,监视方向,监视区域说明,所属采集系统,功能类型,摄像机位置类型\n";

std::string Gbk(std::string_view utf8) {
  auto bytes = gbk::Encode(utf8);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed conversion is
  // recorded here and the test goes on with an empty string.
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes.value_or("");
}

// The texts are chosen to strain the format: a comma and a quote in Password, a line break in
// MonitorAreaDesc, a leading blank in Place, and Chinese next to ASCII in Name.
APEObject Sample() {
  APEObject row;
  row.ApeID = row.UserId = "34020000001190000001";
  row.Password = "pa,ss\"word";
  row.Name = "北门 camera";
  row.Port = 8080;
  row.Longitude = 116.397128;
  row.Latitude = -39.9;
  row.CapDirection = 2;
  row.MonitorAreaDesc = "two\nlines";
  row.Place = " leading blank";
  return row;
}

TEST(IOFormatCsvTest, EncodedFileIsGbkWithTheHeaderAndDecodesBack) {
  auto file = EncodeCSV({Sample()});
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_TRUE(file->lossy.empty());
  const std::string text = gbk::Decode(file->bytes);
  EXPECT_TRUE(text.starts_with(kHeader)) << text;
  // Port, longitude and latitude are neighbouring columns, so one search checks their order and
  // their short plain notation.
  EXPECT_NE(text.find(",8080,116.397128,-39.9,"), std::string::npos) << text;
  auto rows = DecodeCSV(file->bytes);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  const APEObject& got = rows->front();
  EXPECT_EQ(got.Password, "pa,ss\"word");
  EXPECT_EQ(got.Name, "北门 camera");
  EXPECT_EQ(got.MonitorAreaDesc, "two\nlines");
  EXPECT_EQ(got.Place, " leading blank");
  EXPECT_EQ(got.Port, 8080);
  // Exact comparison is right here, since the number is written with enough digits to read back as
  // the same double.
  EXPECT_EQ(got.Longitude, 116.397128);
  EXPECT_EQ(got.Latitude, -39.9);
  EXPECT_EQ(got.CapDirection, 2);
}

TEST(IOFormatCsvTest, ColumnsAreFoundByHeaderInAnyOrder) {
  // The unknown second column is ignored, " 12 " is trimmed to 12, and "1e1" reads as 10 because
  // longitude is a double.
  const std::string file = Gbk("端口号,其他,*设备,经度\n 12 ,x,34020000001190000001,\n,y,B,1e1\n");
  auto rows = DecodeCSV(file);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].ApeID, "34020000001190000001");
  EXPECT_EQ((*rows)[0].Port, 12);
  EXPECT_EQ((*rows)[0].Longitude, 0);  // empty number cell
  EXPECT_EQ((*rows)[0].Name, "");      // missing column
  EXPECT_EQ((*rows)[1].Port, 0);
  EXPECT_EQ((*rows)[1].Longitude, 10);
}

TEST(IOFormatCsvTest, UnreadableFiles) {
  // The cases fail at different points: no record at all, text that does not parse, an integer
  // parse that stops at the ".", a double that parses but is not finite, and a row refused while
  // the text is split, before a cell is converted.
  const struct {
    std::string name;
    std::string file;
    std::string_view error;
  } cases[] = {
      {"empty", "", "empty csv file given"},
      {"text in a number column", Gbk("*设备,端口号\nA,eighty\n"), "\"eighty\" is not a number"},
      {"fraction in an integer column", Gbk("*设备,端口号\nA,80.5\n"), "is not a number"},
      {"not finite", Gbk("*设备,经度\nA,inf\n"), "is not a number"},
      {"short row", Gbk("*设备,端口号\nA\n"), "wrong number of fields"},
  };
  for (const auto& c : cases) {
    auto rows = DecodeCSV(c.file);
    ASSERT_FALSE(rows) << c.name;
    EXPECT_NE(rows.error().text().find(c.error), std::string::npos)
        << c.name << ": " << rows.error().text();
  }
}

TEST(IOFormatCsvTest, Utf8FileKeepsNoRecognisedHeader) {
  // The header as UTF-8 bytes, read as GBK.
  auto rows = DecodeCSV(std::string(kHeader) + "A,A,p,n,m,ip,ip6,1,1,1,a,b,c,1,d,e,f,g,h\n");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  // No header text matched, so each field keeps its default, yet the data row still counts as a
  // row.
  EXPECT_EQ(rows->front().ApeID, "");
  EXPECT_EQ(rows->front().Password, "");
  EXPECT_EQ(rows->front().Port, 0);
}

TEST(IOFormatCsvTest, CharactersGbkLacksAreWrittenAsQuestionMarksAndNamed) {
  APEObject lossy = Sample();
  lossy.ApeID = "34020000001190000002";
  // These four bytes are one character, so a single "?" is expected in their place.
  lossy.Name = "camera \xF0\x9F\x98\x80";
  // The literal is split because a hex escape takes in all hex digits that follow: "\x9Fe" would
  // be read as one escape.
  lossy.Place =
      "Stra\xC3\x9F"
      "e";
  auto file = EncodeCSV({Sample(), lossy, Sample()});
  ASSERT_TRUE(file) << file.error().text();
  // The lossy row stands between two unaffected ones to show that the index is its own. It lost
  // characters in two fields but is listed once.
  EXPECT_EQ(file->lossy, std::vector<size_t>{1});
  auto rows = DecodeCSV(file->bytes);
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[1].ApeID, "34020000001190000002");
  EXPECT_EQ((*rows)[1].Name, "camera ?");
  EXPECT_EQ((*rows)[1].Place, "Stra?e");
  EXPECT_EQ((*rows)[2].Name, "北门 camera");
}

TEST(IOFormatCsvTest, TabMarksCoverTheEightColumnsAndComeOffWhole) {
  APEObject row = Sample();
  AddTabMarks(row);
  EXPECT_EQ(row.ApeID, "34020000001190000001\t");
  EXPECT_EQ(row.PositionType, "\t");
  EXPECT_EQ(row.Place, " leading blank");  // not a marked column
  // Name now ends in more TABs than one mark adds; removal is expected to take them all.
  row.Name += "\t\t";
  RemoveTabMarks(row);
  EXPECT_EQ(row.ApeID, "34020000001190000001");
  EXPECT_EQ(row.Name, "北门 camera");
  EXPECT_EQ(row.PositionType, "");
}

TEST(IOFormatCsvTest, FormulaLikeTextsAreWrittenInertAndReadBackWhole) {
  struct Case {
    std::string value;
    std::string cell;  // as the file holds it in an unmarked column
  };
  // An apostrophe that already precedes a formula sign gets a second one, so that taking one off
  // restores "'=quoted". "'plain" gets none and must lose none.
  const Case cases[] = {
      {"=1+1", "'=1+1"},
      {"+86 10 1234", "'+86 10 1234"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=cmd", "'\t=cmd"},
      {"\r=cmd", "'\r=cmd"},
      {"'=quoted", "''=quoted"},  // one apostrophe more, so that reading gives it back
      {"'plain", "'plain"},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& tc : cases) {
    APEObject row = Sample();
    row.Place = tc.value;  // unmarked
    row.Name = tc.value;   // marked with a TAB as well
    APEObject exported = row;
    MarkForExport(exported);
    EXPECT_EQ(exported.Place, tc.cell) << tc.value;
    EXPECT_EQ(exported.Name, tc.cell + "\t") << tc.value;
    EXPECT_EQ(exported.Latitude, row.Latitude);  // numbers are not texts: "-39.9" stays

    // DecodeCSV gets a view into a temporary, which lives until the end of this statement; the
    // decoded rows hold their own strings.
    auto read = DecodeCSV(EncodeCSV({exported}).value().bytes);
    ASSERT_TRUE(read) << read.error().text();
    APEObject back = read->at(0);
    UnmarkImported(back);
    EXPECT_EQ(back.Place, tc.value);
    EXPECT_EQ(back.Name, tc.value);
    EXPECT_EQ(EncodeCSV({back}).value().bytes, EncodeCSV({row}).value().bytes) << tc.value;
  }
}

TEST(IOFormatCsvTest, DeviceObjectCopiesEveryColumn) {
  const APEObject row = Sample();
  device::APEObject ape = ToDevice(row);
  EXPECT_EQ(ape.ApeID, row.ApeID);
  EXPECT_EQ(ape.Password, row.Password);
  EXPECT_EQ(ape.Longitude, row.Longitude);
  EXPECT_EQ(ape.MaxCount, 0);
  // These two are set only on the device object; converting back must give the same file row
  // regardless.
  ape.MaxCount = 9;
  ape.IsOnline = "1";
  const APEObject back = FromDevice(ape);
  EXPECT_EQ(EncodeCSV({back}).value().bytes, EncodeCSV({row}).value().bytes);
}

}  // namespace
}  // namespace morvane::ioformat
