/*
 * Decodes real bodies into small structs and compares the user text for each class of failure,
 * then checks a plain Status error and the two kinds of success.
 */
#include "pkg/web/json_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "pkg/json/json.h"

namespace morvane::web {
namespace {

struct Face {
#define FACE_FIELDS(F, E) \
  F(std::string, FaceID)  \
  F(int64_t, InfoKind)
  MORVANE_FIELDS(Face, FACE_FIELDS)
#undef FACE_FIELDS
};

struct Upload {
#define UPLOAD_FIELDS(F, E)        \
  F(std::vector<Face>, FaceObject) \
  F(timeutil::Time, CreatedAt)
  MORVANE_FIELDS(Upload, UPLOAD_FIELDS)
#undef UPLOAD_FIELDS
};

TEST(HanddleJSONErr, UserTextOfEachFailureClass) {
  // In the syntax case the offset includes the offending byte: fourteen bytes come before the x,
  // so the text says 15. Likewise the opening bracket of a top-level array is at 1. A field path
  // names the array's field without an element index.
  const struct {
    const char* body;
    const char* want;
  } cases[] = {
      {"", "正文不能为空"},
      {"  \n", "正文不能为空"},
      {R"({"FaceObject":[{"FaceID":"a)", "格式错误"},
      {R"({"FaceObject":[{"FaceID":"a"},)", "格式错误"},
      {R"({"FaceObject":x})", "格式错误 (位于 15)"},
      {R"({"FaceObject":[{"InfoKind":"1"}]})", "正文包含不正确的格式类型 \"FaceObject.InfoKind\""},
      {R"({"FaceObject":[{"FaceID":7}]})", "正文包含不正确的格式类型 \"FaceObject.FaceID\""},
      {R"([{"FaceID":"a"}])", "正文包含不正确的格式类型 (位于 1)"},
      // Not a decoding class of its own: the error's text comes back unchanged.
      {R"({"CreatedAt":"yesterday"})",
       "json: field \"CreatedAt\": parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\": "
       "cannot parse"},
  };
  for (const auto& c : cases) {
    // Made anew for each body, so a failed decoding leaves nothing behind for the next case.
    Upload upload;
    const auto text = HanddleJSONErr(json::Decode(c.body, upload));
    ASSERT_TRUE(text.has_value()) << c.body;
    EXPECT_EQ(*text, c.want) << c.body;
  }
  Upload upload;
  EXPECT_FALSE(HanddleJSONErr(json::Decode(R"({"FaceObject":[]})", upload)).has_value());
  EXPECT_EQ(HanddleJSONErr(Status(Unexpected("strconv: \"x\" is not a number"))),
            "strconv: \"x\" is not a number");
  EXPECT_FALSE(HanddleJSONErr(Status()).has_value());
}

}  // namespace
}  // namespace morvane::web
