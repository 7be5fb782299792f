/*
 * Tests decoding and encoding of records described by field macros, the text written for numbers,
 * the loosely typed Any and RawValue values, and the strict scanner on its own. Sample is the
 * record that most decode cases share, joining a base record, an embedded one and optional, shared
 * and repeated fields. The decode tables start from a fresh record for each row, decode the row's
 * body and compare either the fields or the error's kind and field path. Where a test needs other
 * keys, it declares a local record.
 */
#include "pkg/json/json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pkg/json/scan.h"

namespace morvane::json {
namespace {

// Sample inherits these fields, and the first encode test expects them ahead of Sample's own. The
// explicit keys are also the names that errors report, so a bad time is blamed on "created_at",
// not on CreatedAt.
struct Head {
#define HEAD_FIELDS(F, E)        \
  F(std::string, ID, .Key("id")) \
  F(timeutil::Time, CreatedAt, .Key("created_at"))
  MORVANE_FIELDS(Head, HEAD_FIELDS)
#undef HEAD_FIELDS
};

// Embedded by both Sample and Loud, which write its members straight into their own object rather
// than under a "shape" key. Speed gives the decode tables their floating-point target.
struct Shape {
  static constexpr meta::RecordOptions kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();
#define SHAPE_FIELDS(F, E) \
  F(int64_t, InfoKind)     \
  F(std::string, SourceID) \
  F(std::string, DeviceID) \
  F(double, Speed)
  MORVANE_FIELDS(Shape, SHAPE_FIELDS)
#undef SHAPE_FIELDS
};

// Has no OmitEmpty, so an empty Tag is still written with both keys, as {"Name":"","Weight":0}.
struct Tag {
#define TAG_FIELDS(F, E) \
  F(std::string, Name)   \
  F(int64_t, Weight)
  MORVANE_FIELDS(Tag, TAG_FIELDS)
#undef TAG_FIELDS
};

// The members differ in their options on purpose: Always() overrides the record's OmitEmpty, so an
// empty Tags comes out as null, and EmptyArray() turns that null into [] for Items. Small is an
// int8_t so that 300, a valid JSON number, can still fail on range.
struct Sample : Head {
  static constexpr meta::RecordOptions kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();
#define SAMPLE_FIELDS(F, E)                                  \
  F(std::string, Title)                                      \
  F(int64_t, Count, .Always())                               \
  F(std::string, Secret, .NoJson())                          \
  F(std::vector<Tag>, Tags, .Always())                       \
  F(std::vector<std::string>, Items, .Always().EmptyArray()) \
  F(std::optional<Tag>, Extra)                               \
  F(std::vector<std::shared_ptr<Tag>>, Shared)               \
  F(int8_t, Small)                                           \
  F(bool, On)                                                \
  E(Shape, shape, .Exclude("SourceID,DeviceID"))             \
  F(Any, Pass)
  // Naming Head as the base brings "id" and "created_at" into Sample's JSON; C++ inheritance alone
  // is not what the macro is told about.
  MORVANE_FIELDS_BASE(Sample, Head, SAMPLE_FIELDS)
#undef SAMPLE_FIELDS
};

// Embedding with Always forces out fields that the inner record would omit.
struct Loud {
#define LOUD_FIELDS(F, E) E(Shape, shape, .Always())
  MORVANE_FIELDS(Loud, LOUD_FIELDS)
#undef LOUD_FIELDS
};

TEST(JsonEncode, FollowsTheDescription) {
  Sample s;
  s.ID = "f1";
  // The expected text calls Format() on this same value, so the check does not depend on how
  // Format lays out the epoch.
  s.CreatedAt = timeutil::Time(std::chrono::system_clock::from_time_t(0));
  // Secret and SourceID get text so that their absence from the output comes from NoJson and
  // Exclude, not from OmitEmpty.
  s.Secret = "hidden";
  s.shape.InfoKind = 1;
  s.shape.SourceID = "never";
  // Base first; Count and Tags always; Title, Small, On, Speed omitted (empty);
  // Items written [] when empty; Extra absent; Secret and excluded keys never.
  EXPECT_EQ(Encode(s), "{\"id\":\"f1\",\"created_at\":" + Quote(s.CreatedAt.Format()) +
                           ",\"Count\":0,\"Tags\":null,\"Items\":[],\"InfoKind\":1}");

  // The byte 0xFF cannot occur in UTF-8, so the encoder has to replace it with U+FFFD, whose bytes
  // are EF BF BD, to keep its output valid.
  s.Title = "bad \xff byte";
  s.Tags = {{"a", 2}};
  s.Extra = Tag{"", 0};
  s.shape.Speed = 0.5;
  const std::string text = Encode(s);
  EXPECT_NE(text.find("\"Title\":\"bad \xEF\xBF\xBD byte\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Tags\":[{\"Name\":\"a\",\"Weight\":2}]"), std::string::npos) << text;
  // A present optional is written even when its record is all empty.
  EXPECT_NE(text.find("\"Extra\":{\"Name\":\"\",\"Weight\":0}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Speed\":0.5"), std::string::npos) << text;

  EXPECT_EQ(Encode(Loud{}), R"({"InfoKind":0,"SourceID":"","DeviceID":"","Speed":0})");
}

// The rows sit on both sides of each change of notation: 1e20 is still plain and 1e21 takes an
// exponent, while 0.000001 is plain and 1e-7 is not. Negative zero keeps its sign.
TEST(JsonEncode, NumbersInShortestForm) {
  const struct {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "1e-7"},
      {123.456, "123.456"},
      {0.000001, "0.000001"},
      {-2.5e-10, "-2.5e-10"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.want) << c.want;
  EXPECT_EQ(Encode(std::numeric_limits<double>::quiet_NaN()), "null");
  // The minimum is built by subtraction because 9223372036854775808 does not fit a signed 64-bit
  // literal before the minus sign is applied.
  EXPECT_EQ(Encode(int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  // This value has all 64 bits set, so a detour through int64_t would print -1.
  EXPECT_EQ(Encode(uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(JsonDecode, KeysWithoutCaseExactFirstUnknownSkipped) {
  // The two keys differ only in case, so the result shows which of exact match and field order
  // decides.
  struct Pair {
#define PAIR_FIELDS(F, E) \
  F(std::string, IsUP)    \
  F(std::string, isup)
    MORVANE_FIELDS(Pair, PAIR_FIELDS)
#undef PAIR_FIELDS
  };
  Pair p;
  // "Other" has no field here; its nested object and array must be passed over whole without
  // disturbing the members around it.
  ASSERT_TRUE(Decode(R"({"isup":"b","ISUP":"a","Other":{"x":[1,{"y":null}]}})", p));
  EXPECT_EQ(p.IsUP, "a");  // "ISUP" matches no key exactly, so the first field wins
  EXPECT_EQ(p.isup, "b");  // "isup" is an exact key of the second field
  ASSERT_TRUE(Decode(R"({"IsUP":"say \"hi\"\n\u00e9\ud83d\ude00","isup":"\\"})", p));
  EXPECT_EQ(p.IsUP, "say \"hi\"\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(p.isup, "\\");

  Sample s;
  // Title and Count are filled beforehand so that a field left alone can be told from one reset to
  // its default.
  s.Title = "kept";
  s.Count = 7;
  ASSERT_TRUE(Decode(R"({"ID":"x","TITLE":null,"tags":[{"name":"t","WEIGHT":3}],
                         "shared":[null,{"Name":"s"}],"infokind":4,"sourceid":"dropped",
                         "Secret":"no","pass":{"b":1,"a":[true,null,"s"]}})",
                     s));
  EXPECT_EQ(s.ID, "x");
  EXPECT_EQ(s.Title, "kept");  // null leaves the field as it was
  EXPECT_EQ(s.Count, 7);       // missing too
  ASSERT_EQ(s.Tags.size(), 1u);
  EXPECT_EQ(s.Tags[0].Name, "t");
  EXPECT_EQ(s.Tags[0].Weight, 3);
  ASSERT_EQ(s.Shared.size(), 2u);
  ASSERT_NE(s.Shared[0], nullptr);  // a null element is an empty record, not a null pointer
  EXPECT_EQ(s.Shared[1]->Name, "s");
  EXPECT_EQ(s.shape.InfoKind, 4);
  EXPECT_EQ(s.shape.SourceID, "");  // excluded keys are not read
  EXPECT_EQ(s.Secret, "");          // NoJson is not read
  // The input has "b" before "a"; an Any writes its object keys sorted, so the order is swapped
  // here.
  EXPECT_EQ(s.Pass.ToJson(), R"({"a":[true,null,"s"],"b":1})");
}

// `text` in a string whose spare capacity, past the parser's padding, holds what would end
// an open string, list and object: what DecodeString may read but must not take.
std::string WithSlack(std::string_view text) {
  // DecodeWith reads a text in place only if the capacity covers its size plus SIMDJSON_PADDING,
  // and the 256 extra bytes provide that room. Without them the text would be copied and the slack
  // would go untested.
  std::string s(text.size() + 256, '\0');
  // The index cycles through the quote, the bracket and the brace, so any three neighbouring slack
  // bytes hold a closer of each kind, wherever the text ends.
  for (size_t i = text.size(); i < s.size(); ++i) s[i] = "\"]}"[i % 3];
  std::copy(text.begin(), text.end(), s.begin());
  s.resize(text.size());  // keeps the capacity and the bytes past the end
  // Returning the local moves it or builds it in place, so the caller gets the same buffer. A copy
  // would carry just size() bytes and lose the slack.
  return s;
}

TEST(JsonDecode, FailureClasses) {
  using K = DecodeErrorKind;
  // A syntax offset is one past the faulty byte: in {"Count":1,} the brace at index 11 gives 12.
  // For a scalar of the wrong type it is the end of the token: in {"Count":"1"} the token starts
  // at 9 and has 3 bytes, again 12. A wrong array or object counts just its opening bracket, so
  // [1,2] gives 1.
  const struct {
    const char* body;
    K kind;
    int64_t offset;  // -1: not checked
    // A dotted path in which array elements add no index, as in "Tags.Weight". Syntax and
    // end-of-input errors leave it empty, because Explain builds them from the scan, which knows
    // no fields.
    const char* field;
  } cases[] = {
      {"", K::kEmpty, 0, ""},
      {" \r\n\t", K::kEmpty, 0, ""},
      {R"({"Title":"abc)", K::kUnexpectedEnd, -1, ""},
      {R"({"Tags":[{"Name":"a"},)", K::kUnexpectedEnd, -1, ""},
      {R"({"Count":)", K::kUnexpectedEnd, -1, ""},
      {R"({"Count":1,})", K::kSyntax, 12, ""},
      {R"({"Count" 1})", K::kSyntax, 10, ""},
      {R"({"Count":01})", K::kSyntax, 11, ""},
      {R"({"Count":1}})", K::kSyntax, 12, ""},
      {R"({"Count":1} x)", K::kSyntax, 13, ""},
      // Faults inside values that no field takes still fail the body.
      {R"({"Unknown":tru,"Count":1})", K::kSyntax, 15, ""},
      {R"({"Unknown":[1 2],"Count":1})", K::kSyntax, 15, ""},
      {R"({"Unknown":{"a" 1}})", K::kSyntax, 17, ""},
      {R"({"Unknown":"\q"})", K::kSyntax, 14, ""},
      {"{\"Title\":\"\xC3\x28\"}", K::kSyntax, 11, ""},
      {"{\"Title\":\"tab\there\"}", K::kSyntax, 14, ""},
      {"{\"Title\":\"a\",\"Count\":1 ", K::kUnexpectedEnd, -1, ""},
      // A syntax error anywhere outranks a type error before it.
      {R"({"Count":"1","x":[1,]})", K::kSyntax, 21, ""},
      {R"({"Count":"1"})", K::kWrongType, 12, "Count"},
      {R"({"Title":5})", K::kWrongType, -1, "Title"},
      {R"({"Count":1.5})", K::kWrongType, -1, "Count"},
      {R"({"Count":true})", K::kWrongType, -1, "Count"},
      {R"({"Small":300})", K::kWrongType, -1, "Small"},
      {R"({"Count":99999999999999999999})", K::kWrongType, -1, "Count"},
      {R"({"Tags":{"Name":"a"}})", K::kWrongType, -1, "Tags"},
      {R"({"Tags":[{"Weight":"3"}]})", K::kWrongType, -1, "Tags.Weight"},
      {R"({"On":"true"})", K::kWrongType, -1, "On"},
      {R"({"created_at":"2024-01-02 03:04:05"})", K::kInvalidValue, -1, "created_at"},
      {R"({"created_at":5})", K::kWrongType, -1, "created_at"},
      {R"([1,2])", K::kWrongType, 1, ""},
      {R"("text")", K::kWrongType, 6, ""},
  };
  for (const auto& c : cases) {
    // The same body must give the same error whether or not closing characters lie behind it.
    // Unfinished bodies are where the two could differ, since the slack could complete them.
    for (const bool in_place : {false, true}) {
      Sample s;
      const DecodeStatus st = in_place ? DecodeString(WithSlack(c.body), s) : Decode(c.body, s);
      ASSERT_FALSE(st) << c.body << (in_place ? " (in place)" : "");
      EXPECT_EQ(st.error().kind, c.kind) << c.body << " -> " << st.error().text;
      if (c.offset >= 0) {
        EXPECT_EQ(st.error().offset, c.offset) << c.body;
      }
      EXPECT_EQ(st.error().field, c.field) << c.body;
      EXPECT_FALSE(st.error().text.empty()) << c.body;
    }
  }
}

// A text read in place: the bytes past its end belong to no value, also when they would
// close every value the text left open.
TEST(JsonDecode, InPlaceReadingIgnoresWhatFollowsTheText) {
  Sample s;
  // The text's last brace is followed directly by slack, which must not be reported as content
  // after the root value either.
  ASSERT_TRUE(DecodeString(WithSlack(R"({"Title":"abc","Count":7})"), s));
  EXPECT_EQ(s.Title, "abc");
  EXPECT_EQ(s.Count, 7);
}

TEST(JsonDecode, LenientScalarsReadCameraQuirksAndStayStrictOtherwise) {
  // Rows showing 7, 1.5 or "t" expect the value set before decoding, so they mean the field was
  // left alone. That is how "Count":"" is seen to read as absent and not as 0.
  const struct {
    const char* body;
    bool strict_ok;   // what a strict decoding says
    bool lenient_ok;  // what a lenient one says
    int64_t count;    // after a lenient decoding that passed
    double speed;
    std::string title;
    std::string field;  // the field a lenient refusal names
  } cases[] = {
      {R"({"Count":"","Speed":""})", false, true, 7, 1.5, "t", ""},
      {R"({"Count":true,"Speed":2})", false, true, 1, 2, "t", ""},
      {R"({"Count":false})", false, true, 0, 1.5, "t", ""},
      {R"({"Count":12,"Speed":3.5,"Title":"x"})", true, true, 12, 3.5, "x", ""},
      {R"({"Title":true})", false, true, 7, 1.5, "1", ""},
      {R"({"Title":false})", false, true, 7, 1.5, "0", ""},
      // Integers keep their digits, also beyond 64 bits; other numbers read as their value.
      {R"({"Title":34020000001190000001})", false, true, 7, 1.5, "34020000001190000001", ""},
      {R"({"Title":-12})", false, true, 7, 1.5, "-12", ""},
      {R"({"Title":3.50})", false, true, 7, 1.5, "3.5", ""},
      {R"({"Title":35E-1})", false, true, 7, 1.5, "3.5", ""},
      {R"({"Title":1e400})", false, false, 0, 0, "", "Title"},
      {R"({"Title":{"a":1}})", false, false, 0, 0, "", "Title"},
      {R"({"Title":[1]})", false, false, 0, 0, "", "Title"},
      {R"({"Count":"12"})", false, false, 0, 0, "", "Count"},
      {R"({"Count":" "})", false, false, 0, 0, "", "Count"},
      {R"({"Speed":true})", false, false, 0, 0, "", "Speed"},
      {R"({"On":1})", false, false, 0, 0, "", "On"},
      {R"({"On":"true"})", false, false, 0, 0, "", "On"},
      {R"({"Tags":[{"Weight":""},{"Weight":true}]})", false, true, 7, 1.5, "t", ""},
  };
  for (const auto& c : cases) {
    Sample strict;
    // The strict pass uses default options and its own record, so it shows that the leniency comes
    // from the option and leaves nothing behind for the lenient pass.
    EXPECT_EQ(Decode(c.body, strict).has_value(), c.strict_ok) << c.body;
    Sample lenient;
    lenient.Count = 7;
    lenient.shape.Speed = 1.5;
    lenient.Title = "t";
    auto st = Decode(c.body, lenient, {.lenient_scalars = true});
    ASSERT_EQ(st.has_value(), c.lenient_ok) << c.body;
    if (st) {
      EXPECT_EQ(lenient.Count, c.count) << c.body;
      EXPECT_EQ(lenient.shape.Speed, c.speed) << c.body;
      EXPECT_EQ(lenient.Title, c.title) << c.body;
    } else {
      // Near misses are refused as well: " " is not the empty string, ReadDouble asks for no
      // boolean reading, and ReadBool has no lenient step, so 1 is not true.
      EXPECT_EQ(st.error().kind, DecodeErrorKind::kWrongType) << c.body;
      EXPECT_EQ(st.error().field, c.field) << c.body;
    }
  }
  Sample tags;
  // The table compares no Tags, so the nested weights are checked here. An absent "" leaves the
  // new Tag's Weight at 0, and true reads as 1, which shows the option reaches records inside
  // arrays.
  ASSERT_TRUE(
      Decode(R"({"Tags":[{"Weight":""},{"Weight":true}]})", tags, {.lenient_scalars = true}));
  ASSERT_EQ(tags.Tags.size(), 2u);
  EXPECT_EQ(tags.Tags[0].Weight, 0);
  EXPECT_EQ(tags.Tags[1].Weight, 1);
}

TEST(JsonDecode, NumericTextReadsNumbersHeldAsTextAndNothingElse) {
  // The target type matters: "1e2" is 100 for Speed but is refused for Count, since the integer
  // parse stops at the "e" and ParseNumberText demands that the whole text be used. "+80" and "
  // 80" already fail the JSON number grammar.
  const struct {
    const char* body;
    bool ok;
    int64_t count;
    double speed;
    std::string field;  // the field a refusal names
  } cases[] = {
      {R"({"Count":"80","Speed":"116.25"})", true, 80, 116.25, ""},
      {R"({"Count":"-3","Speed":"1e2"})", true, -3, 100, ""},
      {R"({"Count":80,"Speed":2.5})", true, 80, 2.5, ""},
      {R"({"Count":"8.5"})", false, 0, 0, "Count"},
      {R"({"Count":"1e2"})", false, 0, 0, "Count"},
      {R"({"Count":" 80"})", false, 0, 0, "Count"},
      {R"({"Count":"+80"})", false, 0, 0, "Count"},
      {R"({"Count":"99999999999999999999"})", false, 0, 0, "Count"},
      {R"({"Count":"80x"})", false, 0, 0, "Count"},
      {R"({"Speed":"1e400"})", false, 0, 0, "Speed"},
      {R"({"Small":"300"})", false, 0, 0, "Small"},
      // Only numbers: the other quirks are the lenient readings' own.
      {R"({"Count":""})", false, 0, 0, "Count"},
      {R"({"Title":7})", false, 0, 0, "Title"},
  };
  for (const auto& c : cases) {
    Sample s;
    auto st = Decode(c.body, s, {.numeric_text = true});
    ASSERT_EQ(st.has_value(), c.ok) << c.body;
    // On refused rows the zeros in count and speed are fillers and are not compared.
    if (st) {
      EXPECT_EQ(s.Count, c.count) << c.body;
      EXPECT_EQ(s.shape.Speed, c.speed) << c.body;
    } else {
      EXPECT_EQ(st.error().kind, DecodeErrorKind::kWrongType) << c.body;
      EXPECT_EQ(st.error().field, c.field) << c.body;
    }
  }
  Sample both;
  // With both options on, the numeric-text step steps aside for "", so the lenient step can treat
  // it as absent, while "3" still reads as a number.
  ASSERT_TRUE(Decode(R"({"Count":"","Speed":"3","Title":5})", both,
                     {.lenient_scalars = true, .numeric_text = true}));
  EXPECT_EQ(both.shape.Speed, 3);
  EXPECT_EQ(both.Title, "5");
}

TEST(JsonDecode, DeepNestingIsRefusedNotFollowed) {
  // The brackets balance, so depth is the one fault. DepthGuard has to stop the recursion of
  // ReadAnyValue at kMaxDepth, long before 100000 levels could exhaust the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Any any;
  const DecodeStatus st = Decode(deep, any);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, DecodeErrorKind::kSyntax);
  // The same nesting under a key that no field takes must fail too, although no Any is built for
  // it. Reader::Skip leaves that to the Scan inside RawText.
  Sample s;
  EXPECT_FALSE(Decode("{\"Unknown\":" + deep + "}", s));

  // 500 levels lie within the limit, and the same Any is used again, so the refused decoding must
  // not hinder the next one.
  const std::string nested = std::string(500, '[') + std::string(500, ']');
  ASSERT_TRUE(Decode(nested, any));
  EXPECT_EQ(Encode(any), nested);
}

TEST(JsonDecode, TimesReadRfc3339AndNullLeavesThem) {
  Head h;
  ASSERT_TRUE(Decode(R"({"created_at":"2026-01-02T03:04:05+08:00"})", h));
  // 03:04:05 at +08:00 is 19:04:05 UTC on the previous day. Midnight UTC of 2026-01-01 is
  // 1767225600, and adding 68645 seconds gives 1767294245, so an ignored offset would be 28800 too
  // high.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(h.CreatedAt.time_point()), 1767294245);
  ASSERT_TRUE(Decode(R"({"created_at":null})", h));
  EXPECT_EQ(std::chrono::system_clock::to_time_t(h.CreatedAt.time_point()), 1767294245);
}

TEST(JsonAny, RoundTripSortsKeysAndKeepsContent) {
  // Gathers what a round trip may change: key order, a duplicate key where the last one wins,
  // number spellings such as 2.50 and 1e2, and an escape that comes back as plain UTF-8. The
  // 20-digit id is beyond a double's precision, so ReadAnyNumber keeps its digits.
  const char* in =
      R"({"z":{"k":[1,2.50,-0.0,1e2,"\u00e9\n"]},"a":false,"m":null,"id":34020000001190000001,)"
      R"("big":1e400000000,"dup":1,"dup":2})";
  Any any;
  // 1e400000000 does not fit a double: refused like a wrong type, not mangled.
  const DecodeStatus refused = Decode(in, any);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DecodeErrorKind::kWrongType);

  std::string body = in;
  // 11 is the length of the literal being replaced; 1e300 fits a double, so the rest of the body
  // can now be checked.
  body.replace(body.find("1e400000000"), 11, "1e300");
  ASSERT_TRUE(Decode(body, any));
  const std::string out = Encode(any);
  EXPECT_EQ(out, R"({"a":false,"big":1e+300,"dup":2,"id":34020000001190000001,"m":null,)"
                 "\"z\":{\"k\":[1,2.5,-0,100,\"\xC3\xA9\\n\"]}}");
  // Written text reads back to the same value and the same text.
  Any again;
  ASSERT_TRUE(Decode(out, again));
  EXPECT_EQ(again, any);
  EXPECT_EQ(Encode(again), out);
  ASSERT_NE(any.Find("id"), nullptr);
  // Keeping the digits must not turn the id into a string.
  EXPECT_EQ(any.Find("id")->kind(), Any::Kind::kNumber);

  auto parsed = Any::Parse("[1, ");
  ASSERT_FALSE(parsed);
  // Blanks around a scalar root are allowed, unlike other content after it.
  EXPECT_EQ(Any::Parse(" 12 ")->number(), 12);
}

TEST(JsonRaw, KeepsTheTextOfStringsAndLongNumbers) {
  struct Register {
#define REGISTER_FIELDS(F, E) F(RawValue, DeviceID)
    MORVANE_FIELDS(Register, REGISTER_FIELDS)
#undef REGISTER_FIELDS
  };
  const struct {
    const char* body;
    const char* raw;
  } cases[] = {
      {R"({"DeviceID":34020000001190000001})", "34020000001190000001"},
      {R"({"DeviceID" : "3402\u0030" , "x":1})", R"("3402\u0030")"},
      {R"({"DeviceID":{"a":[1]}})", R"({"a":[1]})"},
      {R"({"DeviceID":null})", "null"},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    Register r;
    ASSERT_TRUE(Decode(c.body, r)) << c.body;
    EXPECT_EQ(r.DeviceID.json(), c.raw) << c.body;
  }
  Register r;
  // Keeping text does not mean accepting it unchecked: RawText scans the value, and a JSON number
  // may not start with extra zeros.
  EXPECT_FALSE(Decode(R"({"DeviceID":0012})", r));
  r.DeviceID = RawValue("12");
  // The text is written as given, so 12 appears without quotes although it was set from a string.
  EXPECT_EQ(Encode(r), R"({"DeviceID":12})");
}

// Tables are built on first use and parsers are per thread: threads that start at once must
// neither race nor see each other's input.
// More threads than the parser pool keeps decode texts small and large (past the size whose
// parser is kept) while the pool is told again and again to free its idle parsers.
TEST(JsonConcurrency, ThreadsDecodeAndEncodeAtOnceWhileIdleParsersAreFreed) {
  // Local to this test, so no earlier test has used the record and the threads below meet on its
  // first use.
  struct Fresh {
#define FRESH_FIELDS(F, E) \
  F(std::string, Name)     \
  F(std::vector<int64_t>, Values)
    MORVANE_FIELDS(Fresh, FRESH_FIELDS)
#undef FRESH_FIELDS
  };
  std::atomic<bool> decoding{true};
  // ReleaseIfIdle frees parsers only if none was taken since the call before, so calling it back
  // to back is what catches the short gaps between takes.
  std::thread releaser([&] {
    while (decoding.load()) ReleaseIdleParsers();
  });
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 100; ++i) {
        // Rounds 0, 25, 50 and 75 exceed kKeepBytes and get a parser of their own. The others vary
        // between 0 and 2999 bytes, for example 97 in round 1 and 7 in round 31, so pooled buffers
        // are reused for both longer and shorter texts.
        const size_t size = i % 25 == 0 ? (1u << 20) + 10 : static_cast<size_t>(i * 97 % 3000);
        // The thread number in the name and the round in the values make input from another thread
        // or round show up as a mismatch.
        const std::string name = "t" + std::to_string(t) + std::string(size, 'n');
        const std::string body =
            "{\"name\":\"" + name + "\",\"values\":[" + std::to_string(i) + "]}";
        Fresh f;
        if (!Decode(body, f) ||
            Encode(f) != "{\"Name\":\"" + name + "\",\"Values\":[" + std::to_string(i) + "]}") {
          ++mismatches;
        }
      }
    });
  }
  // The workers finish before the flag is cleared, so the releaser runs for as long as they
  // decode. It is then joined before the flag it reads goes out of scope.
  for (auto& th : threads) th.join();
  decoding.store(false);
  releaser.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(JsonScan, ReportsWhereTextFails) {
  // Offsets count from 1 and are set for syntax faults only; for an unexpected end, Explain uses
  // the input's size instead. In "[1.]" the bracket at index 3 gives 4. Broken UTF-8 is reported
  // at its first byte, hence 2 for the surrogate.
  const struct {
    const char* text;
    ScanStatus status;
    size_t offset;
  } cases[] = {
      {"{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"}", ScanStatus::kValid, 0},
      {"-0.5e+3", ScanStatus::kValid, 0},
      {"nul", ScanStatus::kUnexpectedEnd, 0},
      {"\"\\u00", ScanStatus::kUnexpectedEnd, 0},
      {"-", ScanStatus::kUnexpectedEnd, 0},
      {"{\"a\":nulx}", ScanStatus::kSyntax, 9},
      {"[1.]", ScanStatus::kSyntax, 4},
      {"[1e]", ScanStatus::kSyntax, 4},
      {"{\"a\":\"\x01\"}", ScanStatus::kSyntax, 7},
      {"\"\xED\xA0\x80\"", ScanStatus::kSyntax, 2},  // an encoded surrogate
      {"[]]", ScanStatus::kSyntax, 3},
  };
  for (const auto& c : cases) {
    const ScanResult r = Scan(c.text);
    EXPECT_EQ(r.status, c.status) << c.text << " " << r.message;
    EXPECT_EQ(r.offset, c.offset) << c.text;
  }
  // Exactly kMaxDepth levels pass and one more fails, the same bound that DepthGuard applies.
  EXPECT_EQ(Scan(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).status,
            ScanStatus::kValid);
  // This text is both too deep and unfinished; kSyntax shows that the depth is refused before the
  // end is reached.
  EXPECT_EQ(Scan(std::string(kMaxDepth + 1, '[')).status, ScanStatus::kSyntax);
}

}  // namespace
}  // namespace morvane::json
